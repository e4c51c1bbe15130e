// The definition: the two 1-D kernels, every term with its own angle, sine
// and cosine, summed in order. Every engine's output is these kernels' bits.
#include <cmath>

#include "definition_kernels.h"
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
    for (uint32_t k = 0; k < n; ++k) complex_kernel_output(xr, xi, n, k, row_out[k].re, row_out[k].im);
    return true;
}
