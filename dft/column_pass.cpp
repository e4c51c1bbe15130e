// The column pass: the 1-D DFT down every column of the three planes.
#include <cmath>

#include "dft.h"
#include "matrix.h"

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

int Dft::dft1() {
    // The fft engine transforms both ways at once, in dft2.
    if (engine == DftEngine::fft) return stop_requested() ? -1 : 0;
    const int N = n();
    allocate_matrix(col_buf, 3, N);
    allocate_matrix(spec_r, N, N);
    allocate_matrix(spec_g, N, N);
    allocate_matrix(spec_b, N, N);
    const bool done = engine == DftEngine::reference ? column_pass_reference() : column_pass_exact();
    release_matrix(col_buf, 3);
    return done ? 0 : -1;
}

bool Dft::column_pass_reference() {
    const int N = n();
    uint8_t** planes[3] = {image->red, image->green, image->blue};
    Complex** spectra[3] = {spec_r, spec_g, spec_b};
    for (int c = 0; c < N; ++c) {
        if (stop_requested()) return false;
        for (int j = 0; j < N; ++j)
            for (int p = 0; p < 3; ++p) col_buf[p][j] = planes[p][j][c];
        for (int p = 0; p < 3; ++p) {
            dft_1d_real(col_buf[p], N);
            for (int j = 0; j < N; ++j) spectra[p][j][c] = kern_out[j];
        }
        report(0.5 * double(c + 1) / N);
    }
    return true;
}
