// Where each value of a W x H spectrum lies in frequency: one definition for
// every analysis that goes by the distance from the centre (the bandpass
// filter, the radial profile), so that they agree on pictures that are not
// square.
//
// Layouts, as numpy has them: the standard one of np.fft.fft2(picture,
// axes=(0, 1)) puts frequency 0 at row 0, column 0; the centred one
// (np.fft.fftshift) at row floor(H / 2), column floor(W / 2). Rows are the
// frequency u along the picture's height (axis 0, rows from the top),
// columns the frequency v along its width (axis 1).
//
// The radius of (u, v) is f = sqrt((u / H)^2 + (v / W)^2) in cycles per
// pixel, from 0 to sqrt(0.5) in the corners: a pattern with a period of d
// pixels lies at f = 1 / d whatever its direction, on a square picture or
// not. For a square picture of side N, N f is the usual distance
// sqrt(u^2 + v^2) in frequency steps. The bandpass takes f itself; the
// radial profile's bins are f in whole steps of the longer side, M f
// rounded (M = max(W, H)).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace analysis {

// The signed frequency, in cycles per picture side, of position p of the
// centred layout of a side of n: p - floor(n / 2), as
// np.fft.fftshift(np.fft.fftfreq(n)) * n.
inline int64_t centred_frequency(size_t p, size_t n) { return int64_t(p) - int64_t(n / 2); }

// The same of position k of the standard layout: as np.fft.fftfreq(n) * n,
// 0 .. ceil(n / 2) - 1, then -floor(n / 2) .. -1.
inline int64_t standard_frequency(size_t k, size_t n) {
    return k <= (n - 1) / 2 ? int64_t(k) : int64_t(k) - int64_t(n);
}

// Position p of the centred layout holds position (p + ceil(n / 2)) mod n of
// the standard one (np.fft.fftshift); position k of the standard layout
// holds position (k + floor(n / 2)) mod n of the centred one
// (np.fft.ifftshift).
inline size_t standard_of_centred(size_t p, size_t n) { return (p + (n + 1) / 2) % n; }
inline size_t centred_of_standard(size_t k, size_t n) { return (k + n / 2) % n; }

// f(p, standard_of_centred(p, n)) for p = 0 .. n - 1 in turn, without a
// division for each.
template <class F>
void for_each_centred(size_t n, F f) {
    const size_t shift = (n + 1) / 2;
    for (size_t p = 0; p < n - shift; ++p) f(p, p + shift);
    for (size_t p = n - shift; p < n; ++p) f(p, p + shift - n);
}

// f = sqrt((u / H)^2 + (v / W)^2) in cycles per pixel, each term rounded as
// numpy rounds np.sqrt((u / H)**2 + (v / W)**2).
inline double frequency_radius(int64_t u, int64_t v, size_t width, size_t height) {
    const double a = double(u) / double(height), b = double(v) / double(width);
    return std::sqrt(a * a + b * b);
}

// The radius of the value at (row, column) of the centred layout.
inline double centred_radius(size_t row, size_t column, size_t width, size_t height) {
    return frequency_radius(centred_frequency(row, height), centred_frequency(column, width), width, height);
}

// M f as a whole number of steps of the longer side M = max(W, H):
// round(sqrt((u M / H)^2 + (v M / W)^2)), halves up. Each term is scaled
// to steps before the root, so that on a square (M / N = 1 exactly) the
// radius is sqrt(u^2 + v^2) rounded, with no rounding of f between.
inline uint32_t whole_radius(int64_t u, int64_t v, size_t width, size_t height) {
    const double longer = double(std::max(width, height));
    const double a = double(u) * (longer / double(height)), b = double(v) * (longer / double(width));
    // std::round: halves away from zero, which for a distance is up.
    return uint32_t(std::round(std::sqrt(a * a + b * b)));
}

// The whole radius of the value at (row, column) of the centred layout (0
// for an empty spectrum, W or H 0).
inline uint32_t centred_whole_radius(size_t row, size_t column, size_t width, size_t height) {
    if (width == 0 || height == 0) return 0;
    return whole_radius(centred_frequency(row, height), centred_frequency(column, width), width, height);
}

// The frequency of a whole radius in cycles per pixel: r / M.
inline double whole_radius_frequency(uint32_t radius, size_t width, size_t height) {
    return double(radius) / double(std::max(width, height));
}

}  // namespace analysis
