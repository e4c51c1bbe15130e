// The analysis library from the command line, for the check against numpy
// and scipy: inputs are raw little-endian float64 arrays as numpy's tofile()
// writes them (a picture as (H, W, P), a mask as (H, W)), outputs raw arrays
// or the library's own .npy files.
//   analysis-probe window NAME N OUT                   float64 (N)
//   analysis-probe spectrum W H P NAME LAYOUT IN OUT   .npy of the windowed spectrum
//   analysis-probe phase W H P NAME IN OUT             uint8 (H, W, P)
//   analysis-probe filter W H P MAX IN MASK OUT        uint16 (H, W, P)
//   analysis-probe bandpass W H SMALL:LARGE OUT        float64 (H, W)
// LAYOUT: standard or centred. Threads: every core.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "npy_file.h"
#include "phase_picture.h"
#include "safe_file.h"
#include "spectral_filter.h"
#include "spectrum.h"

using namespace analysis;

namespace {
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "analysis-probe: %s\n", why.c_str());
    std::exit(2);
}

std::vector<double> read_doubles(const char* path, size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != 8 * count) fail(std::string("wrong size: ") + path);
    std::vector<double> out(count);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

template <typename T>
void write_raw(const char* path, const std::vector<T>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(T)));
    if (!out) fail(std::string("cannot write ") + path);
}

SamplePlanes read_picture(const char* path, size_t w, size_t h, size_t planes) {
    const std::vector<double> raw = read_doubles(path, w * h * planes);
    SamplePlanes picture{w, h, planes, Doubles(raw.size())};
    for (size_t p = 0; p < planes; ++p)
        for (size_t i = 0; i < w * h; ++i) picture.plane(p)[i] = raw[i * planes + p];
    return picture;
}

Window window_named(const char* name) {
    const auto window = window_from_name(name);
    if (!window) fail(std::string("no window ") + name);
    return *window;
}

size_t number(const char* text) { return size_t(std::strtoull(text, nullptr, 10)); }
}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "window" && argc == 5) {
        write_raw(argv[4], window_coefficients(window_named(argv[2]), number(argv[3])));
    } else if ((what == "spectrum" && argc == 9) || (what == "phase" && argc == 8)) {
        const size_t w = number(argv[2]), h = number(argv[3]), planes = number(argv[4]);
        const bool phase = what == "phase";
        Spectrum spectrum;
        compute_spectrum(read_picture(argv[phase ? 6 : 7], w, h, planes), window_named(argv[5]), 0, nullptr, spectrum);
        if (phase) {
            write_raw(argv[7], phase_picture(spectrum));
            return 0;
        }
        SafeFile file;
        const SpectrumLayout layout =
            std::string(argv[6]) == "centred" ? SpectrumLayout::centred : SpectrumLayout::standard;
        if (!file.create(argv[8], npy_file_bytes(w, h, planes)) || !write_spectrum_npy(file, spectrum, layout) ||
            !file.commit())
            fail(file.error());
    } else if (what == "filter" && argc == 9) {
        const size_t w = number(argv[2]), h = number(argv[3]), planes = number(argv[4]);
        SamplePlanes picture = read_picture(argv[6], w, h, planes);
        filter_planes(picture, read_doubles(argv[7], w * h), 0, nullptr);
        write_raw(argv[8], levels_of(picture, unsigned(number(argv[5]))));
    } else if (what == "bandpass" && argc == 6) {
        const auto band = band_from_text(argv[4]);
        if (!band) fail("no band");
        write_raw(argv[5], bandpass_mask(*band, number(argv[2]), number(argv[3])));
    } else {
        fail("usage: see analysis_probe.cpp");
    }
    return 0;
}
