// One output of the complex-input kernel, the definition itself, written
// once: Dft::dft_1d_complex and the fft engine's fallback both sum by it,
// so they give the same bits.
#pragma once

#include <cmath>
#include <cstdint>

#include "dft.h"

inline void complex_kernel_output(const double* xr, const double* xi, uint32_t n, uint32_t k, double& out_re,
                                  double& out_im) {
    double sum_re = +0.0, sum_im = +0.0;
    for (uint32_t j = 0; j < n; ++j) {
        const double a = dft_angle(j, k, n);
        const double c = std::cos(a), s = std::sin(a);
        const double term_re = c * xr[j] + s * xi[j];
        const double term_im = c * xi[j] - s * xr[j];
        sum_re = sum_re + term_re;
        sum_im = sum_im + term_im;
    }
    out_re = sum_re;
    out_im = sum_im;
}
