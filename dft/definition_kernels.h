// One output of the complex-input kernel, the definition itself, written
// once: Dft::dft_1d_complex and the fft engine's fallback both sum by it,
// so they give the same bits.
#pragma once

#include <cstdint>

#include "correctly_rounded_trig.h"
#include "dft.h"

// One term of output k, added to the sums in the kernel's order.
inline void add_complex_term(double c, double s, double xr, double xi, double& sum_re, double& sum_im) {
    const double term_re = c * xr + s * xi;
    const double term_im = c * xi - s * xr;
    sum_re = sum_re + term_re;
    sum_im = sum_im + term_im;
}

inline void complex_kernel_output(const double* xr, const double* xi, uint32_t n, uint32_t k, double& out_re,
                                  double& out_im) {
    double sum_re = +0.0, sum_im = +0.0;
    for (uint32_t j = 0; j < n; ++j) {
        double s, c;
        trig::sin_cos(dft_angle(j, k, n), s, c);
        add_complex_term(c, s, xr[j], xi[j], sum_re, sum_im);
    }
    out_re = sum_re;
    out_im = sum_im;
}

// The same output from its angles' cosines and sines tabled once
// (kernel_angles), for several inputs x: the same terms, so the same bits.
inline void kernel_angles(uint32_t n, uint32_t k, double* c, double* s) {
    constexpr uint32_t kChunk = 64;
    double a[kChunk];
    for (uint32_t j0 = 0; j0 < n; j0 += kChunk) {
        const uint32_t m = n - j0 < kChunk ? n - j0 : kChunk;
        for (uint32_t i = 0; i < m; ++i) a[i] = dft_angle(j0 + i, k, n);
        trig::sin_cos_many(a, s + j0, c + j0, m);
    }
}
// The same angles at the places j listed in `at` only: c[j] and s[j].
inline void kernel_angles_at(uint32_t n, uint32_t k, const uint32_t* at, uint32_t count, double* c, double* s) {
    constexpr uint32_t kChunk = 64;
    double a[kChunk], sa[kChunk], ca[kChunk];
    for (uint32_t t0 = 0; t0 < count; t0 += kChunk) {
        const uint32_t m = count - t0 < kChunk ? count - t0 : kChunk;
        for (uint32_t i = 0; i < m; ++i) a[i] = dft_angle(at[t0 + i], k, n);
        trig::sin_cos_many(a, sa, ca, m);
        for (uint32_t i = 0; i < m; ++i) {
            s[at[t0 + i]] = sa[i];
            c[at[t0 + i]] = ca[i];
        }
    }
}
inline void complex_kernel_tabled(const Complex* x, const double* c, const double* s, uint32_t n, double& out_re,
                                  double& out_im) {
    double sum_re = +0.0, sum_im = +0.0;
    for (uint32_t j = 0; j < n; ++j) add_complex_term(c[j], s[j], x[j].re, x[j].im, sum_re, sum_im);
    out_re = sum_re;
    out_im = sum_im;
}

// The same output summed over the inputs listed in `live` only (ascending),
// the others being zero. A zero input's term is c * 0 + s * 0, a signed zero;
// the sums start at +0.0 and so are never -0 (in round-to-nearest a sum is
// -0 only when both addends are), and adding a signed zero to a sum that is
// not -0 gives back the sum itself. So the terms left out change no bit.
inline void complex_kernel_tabled_live(const Complex* x, const double* c, const double* s, const uint32_t* live,
                                       uint32_t count, double& out_re, double& out_im) {
    double sum_re = +0.0, sum_im = +0.0;
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t j = live[t];
        add_complex_term(c[j], s[j], x[j].re, x[j].im, sum_re, sum_im);
    }
    out_re = sum_re;
    out_im = sum_im;
}
