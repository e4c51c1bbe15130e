#include "bench_pictures.h"

#include <cmath>
#include <cstdint>

namespace {

// Each plane gets its own values, so that no plane's spectrum is a copy of
// another's and a plane's shortcut cannot stand in for the other two.
constexpr Rgb kOnBlack{200, 100, 37};
constexpr Rgb kLineOnGrey{180, 40, 250};
constexpr Rgb kGrey{60, 130, 90};
constexpr Rgb kDot{128, 64, 200};
constexpr int kDotPeriod = 128;

void fill(Picture& p, Rgb c) {
    for (Rgb& px : p.pixels) px = c;
}

void noise(Picture& p) { p = noise_picture(p.width); }
void smooth(Picture& p) { p = smooth_picture(p.width); }

void flat_colour(Picture& p) { fill(p, kOnBlack); }

void row_line(Picture& p, Rgb c) {
    for (int x = 0; x < p.width; ++x) p.at(x, p.height / 2) = c;
}
void column_line(Picture& p, Rgb c) {
    for (int y = 0; y < p.height; ++y) p.at(p.width / 2, y) = c;
}
void diagonal_line(Picture& p, Rgb c) {
    for (int i = 0; i < p.width; ++i) p.at(i, i) = c;
}

template <void (*line)(Picture&, Rgb)>
void on_black(Picture& p) {
    line(p, kOnBlack);
}
template <void (*line)(Picture&, Rgb)>
void on_grey(Picture& p) {
    fill(p, kGrey);
    line(p, kLineOnGrey);
}

void dotted_row(Picture& p) {
    for (int x = 0; x < p.width; x += kDotPeriod) p.at(x, p.height / 2) = kDot;
}
void dotted_column(Picture& p) {
    for (int y = 0; y < p.height; y += kDotPeriod) p.at(p.width / 2, y) = kDot;
}

template <class Lit>
void pattern(Picture& p, Lit lit) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (lit(x, y)) p.at(x, y) = kOnBlack;
}

const std::vector<PictureFamily> kFamilies = {
    {"noise", noise},
    {"smooth", smooth},
    {"flat black", [](Picture&) {}},
    {"flat colour", flat_colour},
    {"row line on black", on_black<row_line>},
    {"column line on black", on_black<column_line>},
    {"diagonal on black", on_black<diagonal_line>},
    {"row line on grey", on_grey<row_line>},
    {"column line on grey", on_grey<column_line>},
    {"diagonal on grey", on_grey<diagonal_line>},
    {"dotted row", dotted_row},
    {"dotted column", dotted_column},
    {"checkerboard", [](Picture& p) { pattern(p, [](int x, int y) { return (x + y) % 2 == 1; }); }},
    {"column stripes", [](Picture& p) { pattern(p, [](int x, int) { return x % 2 == 1; }); }},
    {"row stripes", [](Picture& p) { pattern(p, [](int, int y) { return y % 2 == 1; }); }},
    {"single dot", [](Picture& p) { p.at(p.width / 3, p.height / 4) = kOnBlack; }},
};

}  // namespace

Picture noise_picture(int n) {
    Picture p = make_picture(n, n);
    uint64_t state = 0x9E3779B97F4A7C15ull ^ uint64_t(n);
    for (Rgb& px : p.pixels) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        px = {uint8_t(state >> 56), uint8_t(state >> 48), uint8_t(state >> 40)};
    }
    return p;
}

// A few waves.
Picture smooth_picture(int n) {
    Picture p = make_picture(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double a = 6.283185307179586 * x / n, b = 6.283185307179586 * y / n;
            p.at(x, y) = {uint8_t(128 + 60 * std::sin(3 * a) + 50 * std::cos(2 * b)),
                          uint8_t(128 + 70 * std::sin(a + b)), uint8_t(128 + 40 * std::cos(5 * a) + 60 * std::sin(b))};
        }
    return p;
}

const std::vector<PictureFamily>& picture_families() { return kFamilies; }

Picture make_family_picture(const PictureFamily& family, int n) {
    Picture p = make_picture(n, n);
    family.draw(p);
    return p;
}
