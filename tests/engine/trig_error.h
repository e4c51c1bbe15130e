// The largest error of the math library's cos(a), sin(a) and sin(-a)
// against long double, over every angle the kernels make for side n: the
// check of the fft engine's sine and cosine budget, on Linux and Windows.
#pragma once

#include <cmath>
#include <cstdint>

#include "dft.h"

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

// The sides checked: up to 4096, with odd prime factors.
constexpr uint32_t kTrigCheckSides[] = {2, 64, 526, 1018, 2048, 4096};
