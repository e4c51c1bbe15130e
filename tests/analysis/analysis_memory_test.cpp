// The memory figures of the analysis library against the heap it takes: each
// figure at least the peak that its work reaches, and not far above it for a
// large picture. This program counts allocations through its own operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "counting_heap.h"
#include "npy_file.h"
#include "phase_picture.h"
#include "safe_file.h"
#include "spectral_filter.h"
#include "spectrum.h"
#include "test_support.h"

namespace {
using namespace analysis;
using counting_heap::peak_of;

TEST(AnalysisMemory, EachFigureCoversThePeakOfItsWork) {
    // A large picture of composite sides, a prime one (Bluestein), a pixel.
    struct Shape {
        size_t w, h;
    } shapes[] = {{1000, 998}, {257, 131}, {1, 1}};
    TempDir dir;
    for (const Shape& s : shapes) {
        const unsigned threads = 4;
        SamplePlanes picture{s.w, s.h, 3, Doubles(s.w * s.h * 3, 1.0)};
        Spectrum spectrum;
        const uint64_t spectrum_peak =
            peak_of([&] { ASSERT_TRUE(compute_spectrum(picture, {WindowKind::hann}, threads, nullptr, spectrum)); });
        const uint64_t spectrum_need = spectrum_bytes(s.w, s.h, 3, threads);
        EXPECT_LE(spectrum_peak, spectrum_need) << s.w << "x" << s.h;

        std::vector<double> mask;
        EXPECT_LE(peak_of([&] { mask = bandpass_mask({2, 20}, s.w, s.h); }), mask_bytes(s.w, s.h));
        const uint64_t filter_peak = peak_of([&] { ASSERT_TRUE(filter_planes(picture, mask, threads, nullptr)); });
        EXPECT_LE(filter_peak, filter_bytes(s.w, s.h, threads)) << s.w << "x" << s.h;
        EXPECT_LE(peak_of([&] { levels_of(picture, 65535); }), levels_bytes(s.w, s.h, 3));
        EXPECT_LE(peak_of([&] { phase_picture(spectrum); }), phase_picture_bytes(s.w, s.h, 3));

        SafeFile file;
        const uint64_t length = npy_file_bytes(s.w, s.h, 3);
        const uint64_t npy_peak = peak_of([&] {
            ASSERT_TRUE(file.create(dir.path("x.npy"), length) &&
                        write_spectrum_npy(file, spectrum, SpectrumLayout::centred) && file.commit());
        });
        EXPECT_LE(npy_peak, npy_writer_bytes(s.w, s.h, 3) + SafeFile::buffer_bytes(length) + 4096) << s.w << "x" << s.h;

        if (s.w * s.h > 100000) {
            // Not so far above that the memory check would refuse what fits.
            EXPECT_LE(spectrum_need, spectrum_peak + spectrum_peak / 8 + (uint64_t(4) << 20));
            EXPECT_LE(filter_bytes(s.w, s.h, threads), filter_peak + filter_peak / 8 + (uint64_t(4) << 20));
        }
    }
}
}  // namespace
