// The definition: the two 1-D kernels, every term with its own angle, sine
// and cosine, summed in order. Every engine's output is these kernels' bits.
#include <cmath>

#include "dft.h"

bool Dft::dft_1d_real(const int* x, int count) {
    const uint32_t n = uint32_t(count);
    for (uint32_t k = 0; k < n; ++k) {
        double re = +0.0, im = +0.0;
        for (uint32_t j = 0; j < n; ++j) {
            const double a = dft_angle(j, k, n);
            re = re + std::cos(a) * double(x[j]);
            im = im + std::sin(-a) * double(x[j]);
        }
        kern_out[k] = {re, im};
    }
    return true;
}

bool Dft::dft_1d_complex(const double* xr, const double* xi, uint32_t n) {
    if (!row_out) row_out = new Complex[size_t(this->n())];
    for (uint32_t k = 0; k < n; ++k) {
        double sum_re = +0.0, sum_im = +0.0;
        for (uint32_t j = 0; j < n; ++j) {
            const double a = dft_angle(j, k, n);
            const double c = std::cos(a), s = std::sin(a);
            const double term_re = c * xr[j] + s * xi[j];
            const double term_im = c * xi[j] - s * xr[j];
            sum_re = sum_re + term_re;
            sum_im = sum_im + term_im;
        }
        row_out[k] = {sum_re, sum_im};
    }
    return true;
}
