// The analysis library's own pieces: the layouts' index maps, the option
// texts, the transform against the definition, the filter's round trip, the
// .npy file through the safe writer, the phase of real values and the levels.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>

#include "frequency_radius.h"
#include "npy_file.h"
#include "phase_picture.h"
#include "safe_file.h"
#include "spectral_filter.h"
#include "spectrum.h"
#include "test_support.h"

using namespace analysis;

namespace {
// Samples are whole numbers from 0 to 255, so a later rounding to levels can give them back
// exactly. The C++ standard fixes the sequence of mt19937, and taking the remainder instead of
// using a distribution keeps the picture the same for a seed under any standard library.
SamplePlanes noise(size_t w, size_t h, size_t planes, uint32_t seed) {
    std::mt19937 rng(seed);
    SamplePlanes p{w, h, planes, Doubles(w * h * planes)};
    for (double& x : p.data) x = double(rng() % 256);
    return p;
}

// An ASSERT in a helper ends the helper alone: the calling test is marked as failed but runs on.
void write_file(const std::string& path, const std::string& bytes) {
    SafeFile f;
    ASSERT_TRUE(f.create(path) && f.write(bytes.data(), bytes.size()) && f.commit());
}
}  // namespace

// Sides 1 to 9 take in odd and even ones, where the two index maps differ: for n = 5 they shift by
// different amounts, for n = 4 by the same. The round trip through both maps must end at the
// starting place, and both ways of asking for the signed frequency must agree there.
TEST(FrequencyLayout, CentredAndStandardPlacesMapOntoEachOtherAsFftshiftDoes) {
    for (size_t n = 1; n <= 9; ++n) {
        for (size_t p = 0; p < n; ++p) {
            const size_t k = standard_of_centred(p, n);
            EXPECT_EQ(centred_of_standard(k, n), p) << n;
            EXPECT_EQ(standard_frequency(k, n), centred_frequency(p, n)) << n << " " << p;
        }
        EXPECT_EQ(standard_of_centred(n / 2, n), 0u) << "frequency 0 at floor(n / 2)";
    }
    // np.fft.fftshift([0, 1, 2, 3, 4]) is [3, 4, 0, 1, 2].
    EXPECT_EQ(standard_of_centred(0, 5), 3u);
    // Places above the middle stand for negative frequencies: 3 - 5 = -2.
    EXPECT_EQ(standard_frequency(3, 5), -2);
    EXPECT_EQ(standard_frequency(2, 4), -2);  // the even side's Nyquist: negative, as fftfreq
    // A period of 4 pixels lies at 1/4 cycles per pixel across or down.
    EXPECT_DOUBLE_EQ(frequency_radius(0, 16, 64, 8), 0.25);
    // Row and column come first, then width and height. The step is one over the side itself, so
    // 16 / 64 across and 2 / 8 down are the same frequency although the sides differ.
    EXPECT_DOUBLE_EQ(frequency_radius(2, 0, 64, 8), 0.25);
}

// The profile's whole radius is the bandpass's f in steps of the longer
// side, rounded: within half a step of M f at every place of every shape.
TEST(FrequencyLayout, TheProfilesRadiusIsTheBandpasssFrequencyInWholeSteps) {
    for (const auto& [w, h] : {std::pair<size_t, size_t>{1, 1}, {8, 4}, {4, 6}, {7, 1}, {37, 23}, {24, 30}, {64, 64}})
        for (size_t row = 0; row < h; ++row)
            for (size_t column = 0; column < w; ++column) {
                // M is the longer side, and a radius in cycles per pixel times M is a radius in
                // steps. At place (0, 0) of 8x4 the column is 4 steps out and the row 2 * 8 / 4 =
                // 4, so steps is about 5.66 and r must be 6.
                const double steps = double(std::max(w, h)) * centred_radius(row, column, w, h);
                const uint32_t r = centred_whole_radius(row, column, w, h);
                // A radius that lies exactly on a half is a full 0.5 away from its whole number,
                // so the bound needs the small allowance for rounding in the square root and the
                // product.
                EXPECT_LE(std::abs(double(r) - steps), 0.5 + 1e-12) << w << "x" << h << " " << row << " " << column;
                // The same bound divided by M: going back from the whole radius to a frequency
                // loses at most half a step.
                EXPECT_NEAR(whole_radius_frequency(r, w, h), centred_radius(row, column, w, h),
                            0.5 / double(std::max(w, h)) + 1e-12);
            }
}

// Names must match to the last character: another case, a trailing space or leftover text after
// the number is refused. The Tukey parameter must lie in 0 to 1, both ends included, which also
// rules out nan.
TEST(OptionTexts, WindowNamesAndBandsAreReadWhole) {
    struct Case {
        const char* text;
        bool ok;
        WindowKind kind;
        // A name without a number is expected to leave 0.5 here, for the windows other than tukey
        // too. In the refused rows kind and alpha are only fillers that the loop doesn't read.
        double alpha;
    } windows[] = {{"hann", true, WindowKind::hann, 0.5},
                   {"hamming", true, WindowKind::hamming, 0.5},
                   {"blackman", true, WindowKind::blackman, 0.5},
                   {"none", true, WindowKind::none, 0.5},
                   {"tukey", true, WindowKind::tukey, 0.5},
                   {"tukey:0.25", true, WindowKind::tukey, 0.25},
                   {"tukey:0", true, WindowKind::tukey, 0},
                   {"tukey:1", true, WindowKind::tukey, 1},
                   {"tukey:1.5", false, {}, 0},
                   {"tukey:-0.1", false, {}, 0},
                   {"tukey:", false, {}, 0},
                   {"tukey:0.5x", false, {}, 0},
                   {"tukey:nan", false, {}, 0},
                   {"Hann", false, {}, 0},
                   {"", false, {}, 0},
                   {"hann ", false, {}, 0}};
    for (const Case& c : windows) {
        const auto w = window_from_name(c.text);
        ASSERT_EQ(w.has_value(), c.ok) << c.text;
        if (w) {
            EXPECT_EQ(w->kind, c.kind) << c.text;
            // Exact comparison is sound because 0, 0.25, 0.5 and 1 have exact binary forms.
            EXPECT_EQ(w->alpha, c.alpha) << c.text;
        }
    }
    // A band needs two finite numbers with 0 <= small < large: 0:10 passes, while the empty band
    // 5:5 and the reversed 9:4 do not.
    struct BandCase {
        const char* text;
        bool ok;
        double small, large;
    } bands[] = {{"3:40", true, 3, 40}, {"0:10", true, 0, 10},  {"1.5:2.5", true, 1.5, 2.5}, {"5:5", false, 0, 0},
                 {"9:4", false, 0, 0},  {"-1:4", false, 0, 0},  {"3", false, 0, 0},          {"3:", false, 0, 0},
                 {":4", false, 0, 0},   {"3:4:5", false, 0, 0}, {"3:inf", false, 0, 0},      {"3 :4", false, 0, 0}};
    for (const BandCase& c : bands) {
        const auto b = band_from_text(c.text);
        ASSERT_EQ(b.has_value(), c.ok) << c.text;
        if (b) {
            EXPECT_EQ(b->small, c.small) << c.text;
            EXPECT_EQ(b->large, c.large) << c.text;
        }
    }
}

// Compares each value with the direct double sum, worked in long double so that the reference's
// own rounding stays small where that type is wider than double. The cost grows with the square of
// the pixel count, hence the small shapes.
TEST(Spectrum, EqualsTheDefinitionOnEveryShapeAndTheSameBitsOnAnyThreadCount) {
    // Sides of 1, composite sides and the primes 17 and 23 are mixed, so that row and column
    // transforms of different lengths meet in one picture.
    const std::pair<size_t, size_t> shapes[] = {{1, 1}, {3, 1}, {1, 4}, {6, 5}, {17, 4}, {12, 23}, {40, 40}};
    for (const auto& [w, h] : shapes) {
        const SamplePlanes picture = noise(w, h, 2, uint32_t(w * 100 + h));
        Spectrum one, many;
        ASSERT_TRUE(compute_spectrum(picture, {WindowKind::hann}, 1, nullptr, one));
        ASSERT_TRUE(compute_spectrum(picture, {WindowKind::hann}, 4, nullptr, many));
        ASSERT_EQ(one.width(), w);
        ASSERT_EQ(one.height(), h);
        EXPECT_EQ(one.planes(), 2u);
        const std::vector<double> wx = window_coefficients({WindowKind::hann}, w),
                                  wy = window_coefficients({WindowKind::hann}, h);
        // Starting top at 1 keeps the bound below above zero even if a window wipes out the whole
        // picture.
        double worst = 0, top = 1;
        for (size_t p = 0; p < 2; ++p) {
            for (size_t u = 0; u < h; ++u) {
                for (size_t v = 0; v < w; ++v) {
                    std::complex<long double> sum = 0;
                    for (size_t y = 0; y < h; ++y)
                        for (size_t x = 0; x < w; ++x) {
                            // Whole turns don't change the value, so the products are reduced as
                            // integers before the division, which keeps the angle small and
                            // accurate. For h = 23 and u = y = 22, 484 mod 23 = 1, so the term
                            // turns by 1/23 instead of 484/23.
                            const long double a = -2 * std::numbers::pi_v<long double> *
                                                  ((long double)((u * y) % h) / h + (long double)((v * x) % w) / w);
                            sum += std::polar<long double>(picture.plane(p)[y * w + x] * (wy[y] * wx[x]), a);
                        }
                    worst = std::max(worst, double(std::abs(std::complex<long double>(one.at(p, u, v)) - sum)));
                    top = std::max(top, double(std::abs(sum)));
                    // Compared for equality, not closeness: the split of the work among threads
                    // must not change the order in which values are added up.
                    EXPECT_EQ(one.at(p, u, v), many.at(p, u, v)) << w << "x" << h;
                }
            }
        }
        // The error is measured against the largest magnitude of the spectrum, not each value's
        // own. A value near zero is the remainder of large terms cancelling, and its relative
        // error can be large without any fault in the transform.
        EXPECT_LE(worst, 1e-13 * top) << w << "x" << h;
    }
}

TEST(Filter, AMaskOfOnesGivesThePictureBackAndAZeroMaskKeepsNothing) {
    for (const auto& [w, h] : {std::pair<size_t, size_t>{9, 6}, {16, 16}, {1, 7}}) {
        const SamplePlanes picture = noise(w, h, 3, 7);
        // The filter works in place, so the original is kept apart for the comparison.
        SamplePlanes out = picture;
        ASSERT_TRUE(filter_planes(out, std::vector<double>(w * h, 1.0), 3, nullptr));
        for (size_t i = 0; i < picture.data.size(); ++i) EXPECT_NEAR(out.data[i], picture.data[i], 1e-9);
        // The samples are whole numbers, so errors below 1e-9 vanish in the rounding and the
        // levels must match exactly.
        EXPECT_EQ(levels_of(out, 255), levels_of(picture, 255));
        ASSERT_TRUE(filter_planes(out, std::vector<double>(w * h, 0.0), 0, nullptr));
        for (double x : out.data) EXPECT_EQ(x, 0.0);
    }
    // Only the centre of the mask, frequency 0, kept: every sample becomes the plane's mean.
    SamplePlanes out = noise(5, 4, 1, 3);
    double mean = 0;
    for (double x : out.data) mean += x / 20;
    std::vector<double> centre(20, 0.0);
    // The mask is in the centred layout: for 5x4 frequency 0 is at row 4 / 2 = 2 and column 5 / 2
    // = 2, which is index 12. In the standard layout it would be index 0.
    centre[2 * 5 + 2] = 1;
    ASSERT_TRUE(filter_planes(out, centre, 0, nullptr));
    for (double x : out.data) EXPECT_NEAR(x, mean, 1e-12 * 255);
}

// Progress comes on the caller's thread, pass by pass (the .npy's after each
// chunk of a million values), rising to 1, and the values with it are those
// without it.
TEST(Spectrum, TellsItsProgressPassByPassAndTheNpyRowByRow) {
    const SamplePlanes picture = noise(24, 17, 3, 5);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<double> told;
    bool elsewhere = false;
    // The vector is filled without a lock, which relies on the calls coming one at a time. The
    // flag stays set once a call has come from another thread.
    auto heard = [&](double f) {
        told.push_back(f);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    };
    Spectrum quiet, tracked;
    ASSERT_TRUE(compute_spectrum(picture, {WindowKind::hann}, 4, nullptr, quiet));
    ASSERT_TRUE(compute_spectrum(picture, {WindowKind::hann}, 4, nullptr, tracked, heard));
    // Three planes with two passes each make six steps. The fractions are compared exactly, so
    // they must come from dividing a count by the total; adding up sixths could miss by a bit.
    EXPECT_EQ(told, (std::vector<double>{1 / 6.0, 2 / 6.0, 3 / 6.0, 4 / 6.0, 5 / 6.0, 1}));
    for (size_t p = 0; p < 3; ++p)
        for (size_t i = 0; i < 24 * 17; ++i) {
            ASSERT_EQ(quiet.re(p)[i], tracked.re(p)[i]);
            ASSERT_EQ(quiet.im(p)[i], tracked.im(p)[i]);
        }
    // Empties the list so that the counts below belong to the filter alone.
    told.clear();
    SamplePlanes out = picture;
    ASSERT_TRUE(filter_planes(out, std::vector<double>(24 * 17, 1.0), 4, nullptr, heard));
    // Red and green in one pair of transforms, blue alone: four passes each.
    ASSERT_EQ(told.size(), 8u);
    for (size_t k = 0; k < told.size(); ++k) EXPECT_EQ(told[k], double(k + 1) / 8) << k;
    EXPECT_FALSE(elsewhere);
    // The .npy writer: 1024 x 1025 values, one chunk of 2^20 and the rest.
    told.clear();
    Spectrum tall;
    // 1024 * 1025 = 1049600 values are 1024 more than one chunk of 1048576, so the writer must
    // report once in between and once at the end.
    ASSERT_TRUE(compute_spectrum(noise(1024, 1025, 1, 2), {}, 0, nullptr, tall));
    TempDir dir;
    SafeFile file;
    ASSERT_TRUE(file.create(dir.path("x.npy"), npy_file_bytes(1024, 1025, 1)));
    ASSERT_TRUE(write_spectrum_npy(file, tall, SpectrumLayout::standard, 4, heard));
    EXPECT_EQ(told, (std::vector<double>{1048576 / 1049600.0, 1}));
}

TEST(Filter, RefusesAMaskThatDoesNotFitAndLeavesThePictureAlone) {
    const SamplePlanes picture = noise(4, 3, 1, 1);
    SamplePlanes copy = picture;
    // A 4x3 picture needs 12 mask values, so 11 must be refused.
    EXPECT_THROW(filter_planes(copy, std::vector<double>(11, 1.0), 0, nullptr), std::invalid_argument);
    std::vector<double> mask(12, 1.0);
    for (double bad : {-0.5, 1.5, std::nan("")}) {
        // The same place is overwritten in each round, so the mask has exactly one bad value at a
        // time: below 0, above 1, or not a number.
        mask[5] = bad;
        EXPECT_THROW(filter_planes(copy, mask, 0, nullptr), std::invalid_argument) << bad;
    }
    // One copy went through all the refused calls, so a change made by any of them before it threw
    // would show here.
    EXPECT_EQ(copy.data, picture.data);
    SamplePlanes empty;
    Spectrum s;
    EXPECT_THROW(compute_spectrum(empty, {}, 0, nullptr, s), std::invalid_argument);
}

// The flag is set before the work begins. A cancel is reported by returning false, not by an
// exception as for bad input, and what the outputs then hold is left unchecked.
TEST(Filter, ACancelStopsTheTransformsAndSaysSo) {
    const std::atomic<bool> cancel{true};
    Spectrum s;
    EXPECT_FALSE(compute_spectrum(noise(8, 8, 3, 1), {}, 2, &cancel, s));
    SamplePlanes p = noise(8, 8, 1, 1);
    EXPECT_FALSE(filter_planes(p, std::vector<double>(64, 1.0), 2, &cancel));
}

TEST(Levels, RoundToEvenAndClipToTheRange) {
    // Ties go to the even neighbour, so 0.5 gives 0 and 1.5 gives 2; values outside the range go
    // to its nearer end, and nan to 0.
    SamplePlanes p{6, 1, 1, {-3.2, 0.5, 1.5, 254.6, 300, std::nan("")}};
    EXPECT_EQ(levels_of(p, 255), (std::vector<uint16_t>{0, 0, 2, 255, 255, 0}));
    // 65535.6 would round to 65536, which wraps to 0 in 16 bits, and converting 1e300 to an
    // integer is undefined, so both rely on the clipping.
    p.data = {65535.4, 65535.6, 1e300, 2.5, 3.5, -0.0};
    EXPECT_EQ(levels_of(p, 65535), (std::vector<uint16_t>{65535, 65535, 65535, 2, 4, 0}));
    // Interleaved: pixel after pixel, the planes within each.
    const SamplePlanes two{2, 1, 2, {1, 2, 10, 20}};
    EXPECT_EQ(levels_of(two, 255), (std::vector<uint16_t>{1, 10, 2, 20}));
}

TEST(PhasePicture, RealValuesHavePhaseZeroOrPiWhateverTheZerosSign) {
    Spectrum s(5, 1, 1);
    // A plain atan2 gives -pi for (-1, -0.0) and pi for (-1, 0.0), the two ends of the scale for
    // the same real number. Both must come out as pi.
    const double re[5] = {-1, -1, 0, 2, 0}, im[5] = {-0.0, 0.0, 0.0, -0.0, 1};
    std::copy(re, re + 5, s.re(0));
    std::copy(im, im + 5, s.im(0));
    // Centred: column c shows standard column (c + 3) mod 5.
    const std::vector<uint8_t> levels = phase_picture(s);
    // The levels fit (phase + pi) / (2 pi) * 255, rounded: phase 0 gives 127.5, so 128; pi / 2
    // gives 191.25, so 191; pi gives 255.
    const uint8_t want[5] = {128, 191, 255, 255, 128};  // X[3], X[4], X[0], X[1], X[2]
    for (int c = 0; c < 5; ++c) EXPECT_EQ(levels[size_t(c)], want[c]) << c;
}

TEST(NpyFile, HeaderAsNumpyWritesItAndAFailedWriteLeavesTheTarget) {
    TempDir dir;
    Spectrum s(3, 2, 1);
    for (size_t i = 0; i < 6; ++i) {
        s.re(0)[i] = double(i);
        s.im(0)[i] = -double(i) / 4;
    }
    const std::string path = dir.path("x.npy");
    SafeFile file;
    ASSERT_TRUE(file.create(path, npy_file_bytes(3, 2, 1)));
    ASSERT_TRUE(write_spectrum_npy(file, s, SpectrumLayout::centred));
    ASSERT_TRUE(file.commit());
    const std::vector<uint8_t> bytes = read_bytes(path);
    ASSERT_EQ(bytes.size(), npy_file_bytes(3, 2, 1));
    ASSERT_EQ(bytes.size(), 128u + 6 * 16);  // the header as np.save writes it
    const std::string header(bytes.begin() + 10, bytes.begin() + 128);
    // The length 8 is given because the version ends in a zero byte, at which a plain C string
    // would stop.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("\x93NUMPY\x01\x00", 8));
    // The two length bytes are little-endian and count the text after the first 10 bytes: 128 - 10
    // = 118.
    EXPECT_EQ(bytes[8] | bytes[9] << 8, 118);
    EXPECT_EQ(header.substr(0, header.find('}') + 1), "{'descr': '<c16', 'fortran_order': False, 'shape': (2, 3), }");
    EXPECT_EQ(header.back(), '\n');
    // The first value of the centred layout is X[1][2] = 5 - 1.25 i.
    double first[2];
    // Centred place (0, 0) of a 3x2 spectrum is standard row 1 and column 2, so index 1 * 3 + 2 =
    // 5, where re = 5 and im = -5 / 4. Copying the bytes into doubles expects a little-endian
    // machine, as '<c16' is stored.
    std::memcpy(first, bytes.data() + 128, 16);
    EXPECT_EQ(first[0], 5);
    EXPECT_EQ(first[1], -1.25);

    // Three planes: the shape (H, W, 3). A cancel before the end: the old file stays.
    write_file(path, "old");
    const Spectrum big(512, 512, 3);
    std::atomic<bool> cancel{false};
    SafeFile again;
    again.cancel = &cancel;
    ASSERT_TRUE(again.create(path, npy_file_bytes(512, 512, 3)));
    // Set only after create has succeeded, so that it is the write which meets the cancel. The
    // commit after it must refuse as well, or a partial file would replace the old one.
    cancel = true;
    EXPECT_FALSE(write_spectrum_npy(again, big, SpectrumLayout::standard));
    EXPECT_TRUE(again.cancelled());
    EXPECT_FALSE(again.commit());
    EXPECT_EQ(read_bytes(path), std::vector<uint8_t>({'o', 'l', 'd'}));
}
