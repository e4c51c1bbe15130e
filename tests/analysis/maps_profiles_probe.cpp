// The analysis library from the command line, for the checks against
// matplotlib, numpy and tifffile (tests only).
//   analysis-maps-probe colormap NAME                      256 lines "r g b"
//   analysis-maps-probe radii W H                          H lines of W radii
//   analysis-maps-probe profile IN W H PLANES KIND CSV SVG TITLE
//   analysis-maps-probe tiff IN W H PLANES KIND OUT
// IN: the planes one after another, little-endian doubles, row after row;
// KIND: complex (re, im pairs) or power.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "colormap.h"
#include "float_tiff.h"
#include "frequency_radius.h"
#include "radial_profile.h"

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "analysis-maps-probe: %s\n", why.c_str());
    return 1;
}

uint32_t side(const char* text) { return uint32_t(std::strtoul(text, nullptr, 10)); }

bool load(const char* path, uint32_t w, uint32_t h, size_t planes, const char* kind, std::vector<double>& values,
          CentredSpectrum& spectrum) {
    spectrum.width = w;
    spectrum.height = h;
    spectrum.values =
        std::strcmp(kind, "power") == 0 ? CentredSpectrum::Values::power : CentredSpectrum::Values::complex;
    const size_t per_plane = size_t(w) * h * spectrum.doubles_per_value();
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != per_plane * planes * sizeof(double)) return false;
    values.resize(per_plane * planes);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    for (size_t p = 0; p < planes; ++p) spectrum.planes.push_back(values.data() + p * per_plane);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "colormap" && argc == 3) {
        const auto map = colour_map_named(argv[2]);
        if (!map) return fail("no colour map " + std::string(argv[2]));
        for (int k = 0; k < 256; ++k) {
            const Rgb8 c = colour_of(*map, uint8_t(k));
            std::printf("%d %d %d\n", c.red, c.green, c.blue);
        }
        return 0;
    }
    if (verb == "radii" && argc == 4) {
        const uint32_t w = side(argv[2]), h = side(argv[3]);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                std::printf("%u%c", analysis::centred_whole_radius(y, x, w, h), x + 1 < w ? ' ' : '\n');
        return 0;
    }
    const bool profile = verb == "profile" && argc == 10, tiff = verb == "tiff" && argc == 8;
    if (!profile && !tiff) return fail("usage: see the source");
    std::vector<double> values;
    CentredSpectrum spectrum;
    if (!load(argv[2], side(argv[3]), side(argv[4]), size_t(std::atoi(argv[5])), argv[6], values, spectrum))
        return fail("the input is not of that size");
    std::string error;
    if (tiff) return write_float_tiff(argv[7], spectrum, error) ? 0 : fail(error);
    const RadialProfile result = radial_profile(spectrum);
    if (!write_text_file(argv[7], radial_profile_csv(result), error) ||
        !write_text_file(argv[8], radial_profile_svg(result, argv[9]), error))
        return fail(error);
    return 0;
}
