// Writes the pictures that the Windows build is checked with: each side in
// two kinds (noise, whose spectrum fills every byte of the output, and the
// sample scene), sides with and without row padding, and files that the
// engine must refuse.
#include <cstdio>
#include <string>
#include <vector>

#include "bmp_encode.h"
#include "sample_picture.h"

namespace {

Picture noise_picture(int side, uint32_t seed) {
    Picture p = make_picture(side, side);
    uint32_t s = seed;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return uint8_t(s >> 24);
    };
    for (Rgb& c : p.pixels) c = {next(), next(), next()};
    return p;
}

bool save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    if (save_file(dir + "/" + name, bytes)) return true;
    std::fprintf(stderr, "make-test-pictures: cannot write %s/%s\n", dir.c_str(), name.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-test-pictures DIR\n");
        return 64;
    }
    const std::string dir = argv[1];
    bool ok = true;
    // 3 * side is a multiple of 4 for 4, 64 and 256 only: the others have padded rows.
    for (int side : {2, 4, 6, 10, 64, 130}) {
        ok &= save(dir, "noise_" + std::to_string(side) + ".bmp",
                   encode_bmp24(noise_picture(side, uint32_t(side) * 7919u)));
        ok &= save(dir, "sample_" + std::to_string(side) + ".bmp", encode_bmp24(make_sample_picture(side)));
    }
    // Large enough for the math libraries' sines and cosines to part ways in
    // many terms (they do, by up to 1e-8 relative near multiples of pi/2).
    ok &= save(dir, "sample_256.bmp", encode_bmp24(make_sample_picture(256)));
    ok &= save(dir, "topdown_10.bmp", encode_bmp24(noise_picture(10, 5), true));

    // Values on and next to multiples of N, where the fft engine must fall
    // back to the definition: a uniform picture, period-2 checkerboards and
    // stripes, dots whose value N divides (every output on a multiple).
    ok &= save(dir, "uniform_6.bmp", encode_bmp24(make_picture(6, 6, {200, 17, 255})));
    for (int side : {64, 130}) {
        Picture checker = make_picture(side, side), stripes = make_picture(side, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                checker.at(x, y) = (x + y) % 2 ? Rgb{255, 0, 91} : Rgb{3, 200, 0};
                stripes.at(x, y) = {uint8_t(x % 2 ? 250 : 6), uint8_t(y % 2 ? 77 : 0), uint8_t(x % 2 ? 130 : 129)};
            }
        ok &= save(dir, "checker_" + std::to_string(side) + ".bmp", encode_bmp24(checker));
        ok &= save(dir, "stripes_" + std::to_string(side) + ".bmp", encode_bmp24(stripes));
    }
    Picture dots = make_picture(40, 40);
    dots.at(13, 20) = {200, 0, 120};
    dots.at(0, 0).g = 240;
    ok &= save(dir, "dots_40.bmp", encode_bmp24(dots));

    // Tie pictures: every output, or many, exactly on or next to a multiple
    // of N, where the last bit of a sine or cosine decides the byte. Dots
    // whose value N divides or nearly divides, full and dotted rows, columns
    // and diagonals, at powers of two and at sides the FFT does by
    // Bluestein's algorithm (106 = 2 * 53, 202 = 2 * 101) or mixed radix.
    struct Tie {
        const char* name;
        int side;
        int kind;  // 0 one dot at (x, y), 1 a row, 2 a dotted row, 3 a column, 4 the diagonal, 5 the antidiagonal
        Rgb value;
        int x = 0, y = 0;
    };
    const Tie ties[] = {
        {"tie_dot_128", 128, 0, {0, 128, 0}, 42, 85},
        {"tie_dot_128_corner", 128, 0, {0, 128, 0}, 127, 127},
        {"tie_dot_128_edge", 128, 0, {0, 128, 0}, 1, 0},
        {"tie_dot_100", 100, 0, {200, 100, 0}, 33, 66},
        {"tie_dot_100_off", 100, 0, {200, 0, 100}, 77, 13},
        {"tie_dot_106", 106, 0, {106, 212, 105}, 35, 70},
        {"tie_dot_202", 202, 0, {202, 101, 203}, 67, 134},
        {"tie_dot_126", 126, 0, {125, 127, 252}, 42, 83},
        {"tie_dot_254", 254, 0, {254, 254, 254}, 17, 200},
        {"tie_row_100", 100, 1, {100, 0, 50}},
        {"tie_row_130", 130, 1, {130, 65, 131}},
        {"tie_dotted_128", 128, 2, {32, 128, 64}},
        {"tie_dotted_106", 106, 2, {53, 106, 0}},
        {"tie_column_96", 96, 3, {96, 192, 48}},
        {"tie_diagonal_128", 128, 4, {128, 64, 0}},
        {"tie_diagonal_106", 106, 4, {106, 0, 53}},
        {"tie_antidiagonal_202", 202, 5, {202, 101, 0}},
    };
    for (const Tie& t : ties) {
        Picture p = make_picture(t.side, t.side);
        const int at = t.side / 3;
        if (t.kind == 0) p.at(t.x, t.y) = t.value;
        for (int i = 0; i < t.side; ++i) {
            if (t.kind == 1) p.at(i, at) = t.value;
            if (t.kind == 2 && i % 4 == 1) p.at(i, at) = t.value;
            if (t.kind == 3) p.at(at, i) = t.value;
            if (t.kind == 4) p.at(i, i) = t.value;
            if (t.kind == 5) p.at(i, t.side - 1 - i) = t.value;
        }
        ok &= save(dir, std::string(t.name) + ".bmp", encode_bmp24(p));
    }
    // Refused by the engine: exit status 65, output left alone.
    ok &= save(dir, "bad_odd_5.bmp", encode_bmp24(noise_picture(5, 1)));
    ok &= save(dir, "bad_wide_8x6.bmp", encode_bmp24(make_picture(8, 6)));
    // Not 24-bit, so for the decoder, which takes no 7-bit BMP.
    std::vector<uint8_t> depth = encode_bmp24(make_picture(4, 4));
    depth[28] = 7;
    ok &= save(dir, "bad_depth_7.bmp", depth);
    ok &= save(dir, "bad_short.bmp", std::vector<uint8_t>(depth.begin(), depth.begin() + 20));
    return ok ? 0 : 1;
}
