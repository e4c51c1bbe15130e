// What a plan computes once: factorisations, twiddles, the Bluestein chirp and its
// spectrum, and the error bounds of both methods.
#pragma once

#include <cstdint>
#include <vector>

#include "fft_kernels.h"

namespace fft {

struct LdComplex {
    long double re, im;
};

// exp(-2*pi*i*e/n) in long double, from a sine or cosine of an angle at most pi/4 (our
// own series, the same bits on every platform) and exact quarter-turn symmetries:
// e = 0, n/4, n/2, 3n/4 give exactly 1, -i, -1, i.
LdComplex unit_root(uint64_t e, uint64_t n);

// The radices of n, in the order the passes run (2 first, then 3, 5, 7, 11, 13, and 4s),
// or nothing if n has a prime factor above 13.
std::vector<uint32_t> radices_of(uint32_t n);
// The smallest m >= at_least whose prime factors are 2, 3 and 5.
uint32_t smooth_size(uint32_t at_least);
// The inner length of Bluestein's convolution for n: at least 2n - 1 and 2^a 3^b 5^c.
uint32_t bluestein_size(uint32_t n);

RadixTables make_radix_tables(uint32_t n, const std::vector<uint32_t>& radices);

// The Bluestein tables and the two numbers of the chirp spectrum the bound needs.
struct BluesteinSetup {
    BluesteinTables tables;
    double spectrum_max;    // at least max_k |stored C_k / m|
    double spectrum_error;  // at least max_k |stored C_k / m - exact C_k / m|
};
BluesteinSetup make_bluestein(uint32_t n);

// Bounds of ||y_hat - y||_2 / ||x||_2 (the derivations are in fft_bound.cpp).
// Twiddle error mu: every stored twiddle and chirp value w_hat has |w_hat - w| <= mu.
double twiddle_error();
// The unit roundoff that long-double arithmetic achieves on this processor.
long double long_double_unit();
// The same for unit_root() itself, in long double.
long double long_double_root_error();
double radix_error_factor(uint32_t n, const std::vector<uint32_t>& radices);
double bluestein_error_factor(uint32_t n, uint32_t m, const std::vector<uint32_t>& inner_radices, double spectrum_max,
                              double spectrum_error);
// The bound of the plan-time long-double mixed-radix transform that makes the chirp
// spectrum, in the same form.
double long_double_error_factor(uint32_t m, const std::vector<uint32_t>& radices);

}  // namespace fft
