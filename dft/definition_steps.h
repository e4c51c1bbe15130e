// The definition's steps around its sums, each written once: the angle of a
// term, an output's magnitude, the magnitude's byte in the picture and the
// picture's channel that shows each plane. Every engine takes them from
// here, its vectorised loops too: inline, they vectorise as before.
#pragma once

#include <cmath>
#include <cstdint>

// The angle factor of both kernels: the double nearest 6.283185307178, a
// little below 2*pi. Output files depend on it; it is not to be "fixed".
constexpr double kAngleFactor = 6.283185307178;

// a(j, k) = ((j * C) * k) / n, each operation rounded to double in this order.
// Every engine computes its angles through this one expression.
inline double dft_angle(uint32_t j, uint32_t k, uint32_t n) {
    return ((double(j) * kAngleFactor) * double(k)) / double(n);
}

// An output's magnitude m = floor(|X| / n): the square root of the rounded
// sum of the parts' squares, truncated, then divided by n as integers.
inline int definition_magnitude(double re, double im, uint32_t n) {
    const double s = re * re + im * im;
    return int(uint64_t(std::sqrt(s)) / uint64_t(n));
}

// A magnitude's byte in the picture: 2 m modulo 256 (the doubling wraps on
// purpose), as an int, which keeps the loops that vectorise it as they were.
inline int output_byte(int m) { return (2 * m) & 0xFF; }

// The picture's channel (0 red, 1 green, 2 blue) that shows plane p's
// spectrum: red the red one, green the blue one and blue the green one, as
// every output picture is made. The exchange is its own inverse: the same
// function names the plane that a channel shows.
constexpr int shown_channel(int plane) { return plane == 0 ? 0 : 3 - plane; }
