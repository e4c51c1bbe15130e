// The strip transforms, written once for any GCC/Clang vector V of 2 or 4 doubles and W
// sequences a strip. Included by one translation unit per instruction set; everything
// here has internal linkage, so that no code built for a wider set can be picked for a
// narrower one. Every product and sum is one IEEE operation (no contraction): the error
// bound in fft_bound.cpp counts them, butterfly by butterfly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fft_kernels.h"

namespace fft {
namespace {

template <class V>
constexpr int lanes() {
    return int(sizeof(V) / sizeof(double));
}

template <class V>
inline V load(const double* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
inline void store(double* p, V v) {
    __builtin_memcpy(p, &v, sizeof v);
}

// (r + i*im) * (wr + i*wi) by the usual formula: four products, two sums.
template <class V>
inline void rotate(V& r, V& i, double wr, double wi) {
    const V t = r * wr - i * wi;
    i = r * wi + i * wr;
    r = t;
}

// The butterflies: DFT_r of the rows' values after the twiddles, in place. Tw: whether
// the twiddles differ from 1 (they are all 1 at k = 0).
template <class V, unsigned W, bool Tw>
inline void butterfly2(double* re, double* im, size_t m, const double* tw) {
    constexpr unsigned L = lanes<V>();
    double *r0 = re, *i0 = im, *r1 = re + m * W, *i1 = im + m * W;
    for (unsigned q = 0; q < W; q += L) {
        V ar = load<V>(r0 + q), ai = load<V>(i0 + q), br = load<V>(r1 + q), bi = load<V>(i1 + q);
        if (Tw) rotate(br, bi, tw[0], tw[1]);
        store(r0 + q, ar + br);
        store(i0 + q, ai + bi);
        store(r1 + q, ar - br);
        store(i1 + q, ai - bi);
    }
}

// y0 = (a0 + a2) + (a1 + a3), y2 = (a0 + a2) - (a1 + a3),
// y1 = (a0 - a2) - i(a1 - a3), y3 = (a0 - a2) + i(a1 - a3): two sums deep.
template <class V, unsigned W, bool Tw>
inline void butterfly4(double* re, double* im, size_t m, const double* tw) {
    constexpr unsigned L = lanes<V>();
    const size_t s = m * W;
    for (unsigned q = 0; q < W; q += L) {
        V a0r = load<V>(re + q), a0i = load<V>(im + q);
        V a1r = load<V>(re + s + q), a1i = load<V>(im + s + q);
        V a2r = load<V>(re + 2 * s + q), a2i = load<V>(im + 2 * s + q);
        V a3r = load<V>(re + 3 * s + q), a3i = load<V>(im + 3 * s + q);
        if (Tw) {
            rotate(a1r, a1i, tw[0], tw[1]);
            rotate(a2r, a2i, tw[2], tw[3]);
            rotate(a3r, a3i, tw[4], tw[5]);
        }
        const V pr = a0r + a2r, pi = a0i + a2i, mr = a0r - a2r, mi = a0i - a2i;
        const V sr = a1r + a3r, si = a1i + a3i, dr = a1r - a3r, di = a1i - a3i;
        store(re + q, pr + sr);
        store(im + q, pi + si);
        store(re + 2 * s + q, pr - sr);
        store(im + 2 * s + q, pi - si);
        store(re + s + q, mr + di);
        store(im + s + q, mi - dr);
        store(re + 3 * s + q, mr - di);
        store(im + 3 * s + q, mi + dr);
    }
}

// With w = exp(-2*pi*i/3) = -1/2 - i*c, c = sqrt(3)/2: t = a1 + a2, d = a1 - a2,
// y0 = a0 + t, y1 = (a0 - t/2) - i*c*d, y2 = (a0 - t/2) + i*c*d: four roundings deep,
// counting the rounding of c.
constexpr double kSin60 = 0.86602540378443864676;

template <class V, unsigned W, bool Tw>
inline void butterfly3(double* re, double* im, size_t m, const double* tw) {
    constexpr unsigned L = lanes<V>();
    const size_t s = m * W;
    for (unsigned q = 0; q < W; q += L) {
        V a0r = load<V>(re + q), a0i = load<V>(im + q);
        V a1r = load<V>(re + s + q), a1i = load<V>(im + s + q);
        V a2r = load<V>(re + 2 * s + q), a2i = load<V>(im + 2 * s + q);
        if (Tw) {
            rotate(a1r, a1i, tw[0], tw[1]);
            rotate(a2r, a2i, tw[2], tw[3]);
        }
        const V tr = a1r + a2r, ti = a1i + a2i;
        const V dr = (a1r - a2r) * kSin60, di = (a1i - a2i) * kSin60;
        const V mr = a0r - tr * 0.5, mi = a0i - ti * 0.5;
        store(re + q, a0r + tr);
        store(im + q, a0i + ti);
        store(re + s + q, mr + di);
        store(im + s + q, mi - dr);
        store(re + 2 * s + q, mr - di);
        store(im + 2 * s + q, mi + dr);
    }
}

// With c1, c2 = cos(2*pi/5), cos(4*pi/5) and s1, s2 = sin(2*pi/5), sin(4*pi/5):
// t1 = a1 + a4, t2 = a2 + a3, d1 = a1 - a4, d2 = a2 - a3, y0 = (a0 + t1) + t2,
// y1, y4 = ((a0 + c1 t1) + c2 t2) -+ i (s1 d1 + s2 d2),
// y2, y3 = ((a0 + c2 t1) + c1 t2) -+ i (s2 d1 - s1 d2): six roundings deep.
constexpr double kC1 = 0.30901699437494742410, kC2 = -0.80901699437494742410;
constexpr double kS1 = 0.95105651629515357212, kS2 = 0.58778525229247312917;

template <class V, unsigned W, bool Tw>
inline void butterfly5(double* re, double* im, size_t m, const double* tw) {
    constexpr unsigned L = lanes<V>();
    const size_t s = m * W;
    for (unsigned q = 0; q < W; q += L) {
        V a0r = load<V>(re + q), a0i = load<V>(im + q);
        V a1r = load<V>(re + s + q), a1i = load<V>(im + s + q);
        V a2r = load<V>(re + 2 * s + q), a2i = load<V>(im + 2 * s + q);
        V a3r = load<V>(re + 3 * s + q), a3i = load<V>(im + 3 * s + q);
        V a4r = load<V>(re + 4 * s + q), a4i = load<V>(im + 4 * s + q);
        if (Tw) {
            rotate(a1r, a1i, tw[0], tw[1]);
            rotate(a2r, a2i, tw[2], tw[3]);
            rotate(a3r, a3i, tw[4], tw[5]);
            rotate(a4r, a4i, tw[6], tw[7]);
        }
        const V t1r = a1r + a4r, t1i = a1i + a4i, t2r = a2r + a3r, t2i = a2i + a3i;
        const V d1r = a1r - a4r, d1i = a1i - a4i, d2r = a2r - a3r, d2i = a2i - a3i;
        const V m1r = (a0r + t1r * kC1) + t2r * kC2, m1i = (a0i + t1i * kC1) + t2i * kC2;
        const V m2r = (a0r + t1r * kC2) + t2r * kC1, m2i = (a0i + t1i * kC2) + t2i * kC1;
        const V n1r = d1r * kS1 + d2r * kS2, n1i = d1i * kS1 + d2i * kS2;
        const V n2r = d1r * kS2 - d2r * kS1, n2i = d1i * kS2 - d2i * kS1;
        store(re + q, (a0r + t1r) + t2r);
        store(im + q, (a0i + t1i) + t2i);
        store(re + s + q, m1r + n1i);
        store(im + s + q, m1i - n1r);
        store(re + 4 * s + q, m1r - n1i);
        store(im + 4 * s + q, m1i + n1r);
        store(re + 2 * s + q, m2r + n2i);
        store(im + 2 * s + q, m2i - n2r);
        store(re + 3 * s + q, m2r - n2i);
        store(im + 3 * s + q, m2i + n2r);
    }
}

template <class V, unsigned W, unsigned R, bool Tw>
inline void butterfly(double* re, double* im, size_t m, const double* tw) {
    if constexpr (R == 2) butterfly2<V, W, Tw>(re, im, m, tw);
    if constexpr (R == 3) butterfly3<V, W, Tw>(re, im, m, tw);
    if constexpr (R == 4) butterfly4<V, W, Tw>(re, im, m, tw);
    if constexpr (R == 5) butterfly5<V, W, Tw>(re, im, m, tw);
}

template <class V, unsigned W, unsigned R>
void radix_pass(double* re, double* im, uint32_t n, const Pass& p) {
    const size_t m = p.m, block = R * m;
    for (size_t base = 0; base < n; base += block) {
        double* r = re + base * W;
        double* i = im + base * W;
        butterfly<V, W, R, false>(r, i, m, p.tw);
        for (size_t k = 1; k < m; ++k) butterfly<V, W, R, true>(r + k * W, i + k * W, m, p.tw + k * 2 * (R - 1));
    }
}

// All passes over the n rows of W values at re and im.
template <class V, unsigned W>
void run_passes(const RadixTables& t, double* re, double* im) {
    for (const Pass& p : t.passes) {
        switch (p.radix) {
        case 2: radix_pass<V, W, 2>(re, im, t.n, p); break;
        case 3: radix_pass<V, W, 3>(re, im, t.n, p); break;
        case 4: radix_pass<V, W, 4>(re, im, t.n, p); break;
        default: radix_pass<V, W, 5>(re, im, t.n, p); break;
        }
    }
}

// Rows ahead that the copies ask the memory for: the block's rows are far apart (a
// stride of a few pages), which the processor's own prefetching does not follow.
constexpr size_t kAhead = 8;

inline void prefetch_row(const StripArgs& a, size_t row, int write) {
    __builtin_prefetch(a.re + row * a.stride + a.first, write);
    __builtin_prefetch(a.im + row * a.stride + a.first, write);
    if (write == 0) {  // a strip's W doubles may straddle two cache lines
        __builtin_prefetch(a.re + row * a.stride + a.first + 7, 0);
        __builtin_prefetch(a.im + row * a.stride + a.first + 7, 0);
    }
}

// Copies row `row` of the strip's sequences into W lanes, zeros past `count`.
template <unsigned W>
inline void load_row(const StripArgs& a, size_t row, double* re, double* im) {
    const double* sr = a.re + row * a.stride + a.first;
    const double* si = a.im + row * a.stride + a.first;
    if (a.count == W) {
        __builtin_memcpy(re, sr, W * sizeof(double));
        __builtin_memcpy(im, si, W * sizeof(double));
    } else {
        for (unsigned l = 0; l < W; ++l) re[l] = l < a.count ? sr[l] : 0.0;
        for (unsigned l = 0; l < W; ++l) im[l] = l < a.count ? si[l] : 0.0;
    }
}

template <unsigned W>
inline void store_row(const StripArgs& a, size_t row, const double* re, const double* im) {
    double* dr = a.re + row * a.stride + a.first;
    double* di = a.im + row * a.stride + a.first;
    if (a.count == W) {
        __builtin_memcpy(dr, re, W * sizeof(double));
        __builtin_memcpy(di, im, W * sizeof(double));
    } else {
        for (unsigned l = 0; l < a.count; ++l) dr[l] = re[l];
        for (unsigned l = 0; l < a.count; ++l) di[l] = im[l];
    }
}

// The input rows in their order (kind to the memory), each to its place in the scratch.
template <class V, unsigned W>
void radix_strip(const RadixTables& t, const StripArgs& a) {
    double* re = a.work;
    double* im = a.work + size_t(t.n) * W;
    for (size_t row = 0; row < t.n; ++row) {
        if (row + kAhead < t.n) prefetch_row(a, row + kAhead, 0);
        const size_t p = t.place[row];
        load_row<W>(a, row, re + p * W, im + p * W);
    }
    run_passes<V, W>(t, re, im);
    for (size_t row = 0; row < t.n; ++row) {
        if (row + kAhead < t.n) prefetch_row(a, row + kAhead, 1);
        store_row<W>(a, row, re + row * W, im + row * W);
    }
}

// Bluestein: a = x * conj(b) placed in the inner order, inner transform, products with
// C/m gathered in the inner order again with real and imaginary parts exchanged (so that
// the forward inner transform computes the inverse one), the inner transform, then the
// outputs times conj(b) with the parts exchanged back.
template <class V, unsigned W>
void bluestein_strip(const BluesteinTables& t, const StripArgs& a) {
    constexpr unsigned L = lanes<V>();
    const RadixTables& in = t.inner;
    const size_t m = in.n;
    double* ar = a.work;
    double* ai = ar + m * W;
    double* pr = ai + m * W;
    double* pi = pr + m * W;
    alignas(32) double xr[W], xi[W];
    for (size_t p = 0; p < m; ++p) {
        if (in.perm[p] < t.n) continue;
        for (unsigned l = 0; l < W; ++l) ar[p * W + l] = ai[p * W + l] = 0.0;
    }
    for (size_t row = 0; row < t.n; ++row) {
        if (row + kAhead < t.n) prefetch_row(a, row + kAhead, 0);
        load_row<W>(a, row, xr, xi);
        const size_t p = in.place[row];
        const double br = t.chirp[2 * row], bi = t.chirp[2 * row + 1];
        for (unsigned q = 0; q < W; q += L) {
            V vr = load<V>(xr + q), vi = load<V>(xi + q);
            rotate(vr, vi, br, -bi);
            store(ar + p * W + q, vr);
            store(ai + p * W + q, vi);
        }
    }
    run_passes<V, W>(in, ar, ai);
    for (size_t p = 0; p < m; ++p) {
        const uint32_t k = in.perm[p];
        const double cr = t.spectrum[2 * k], ci = t.spectrum[2 * k + 1];
        for (unsigned q = 0; q < W; q += L) {
            V vr = load<V>(ar + k * W + q), vi = load<V>(ai + k * W + q);
            rotate(vr, vi, cr, ci);
            store(pr + p * W + q, vi);
            store(pi + p * W + q, vr);
        }
    }
    run_passes<V, W>(in, pr, pi);
    for (size_t k = 0; k < t.n; ++k) {
        if (k + kAhead < t.n) prefetch_row(a, k + kAhead, 1);
        const double br = t.chirp[2 * k], bi = t.chirp[2 * k + 1];
        for (unsigned q = 0; q < W; q += L) {
            V vr = load<V>(pi + k * W + q), vi = load<V>(pr + k * W + q);
            rotate(vr, vi, br, -bi);
            store(xr + q, vr);
            store(xi + q, vi);
        }
        store_row<W>(a, k, xr, xi);
    }
}

template <class V, unsigned W>
constexpr KernelSet kernel_set(const char* name) {
    return {name, W, radix_strip<V, W>, bluestein_strip<V, W>};
}

}  // namespace
}  // namespace fft
