// The largest error of the math library's cos(a), sin(a) and sin(-a)
// against long double, over every angle the kernels make for side n: the
// check of the fft engine's sine and cosine budget, on Linux and Windows.
#pragma once

#include <cmath>
#include <cstdint>

#include "dft.h"
#include "error_bounds.h"

inline double largest_trig_error(uint32_t n) {
    double worst = 0;
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t k = 0; k < n; ++k) {
            const double a = dft_angle(j, k, n);
            const long double c = cosl(a), s = sinl(a);
            const double e[3] = {std::fabs(double(std::cos(a) - c)), std::fabs(double(std::sin(a) - s)),
                                 std::fabs(double(std::sin(-a) + s))};
            for (double x : e)
                if (x > worst) worst = x;
        }
    return worst;
}

// The largest |a_hat - a| of the kernels' angles over the bound that
// angle_deviation gives for it, every angle of side n, with a in long double
// (within three roundings, 2^-62 a, of exact, which the check allows for).
// Must stay at most 1.
inline double largest_angle_deviation_ratio(uint32_t n) {
    double worst = 0;
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t k = 0; k < n; ++k) {
            const double a_hat = dft_angle(j, k, n);
            const long double a = (long double)kAngleFactor * j * k / n;
            const long double actual = fabsl(a_hat - a) - ldexpl(a, -62);
            const double ratio = actual > 0 ? double(actual) / fft_engine::angle_deviation(j, k, n, kAngleFactor) : 0;
            if (ratio > worst) worst = ratio;
        }
    return worst;
}

// The sides checked: up to 4096, with odd prime factors.
constexpr uint32_t kTrigCheckSides[] = {2, 64, 526, 1018, 2048, 4096};
