// The strip transforms, written once for any GCC/Clang vector V of 2, 4 or 8 doubles and W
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

// L bytes to L doubles (exact).
typedef uint8_t Bytes2 __attribute__((vector_size(2)));
typedef uint8_t Bytes4 __attribute__((vector_size(4)));
typedef int32_t Ints2 __attribute__((vector_size(8)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));
typedef int32_t Ints8 __attribute__((vector_size(32)));

template <class V>
inline V bytes_to(const uint8_t* p) {
    if constexpr (lanes<V>() == 2) {
        Bytes2 b;
        __builtin_memcpy(&b, p, sizeof b);
        return __builtin_convertvector(__builtin_convertvector(b, Ints2), V);
    } else if constexpr (lanes<V>() == 4) {
        Bytes4 b;
        __builtin_memcpy(&b, p, sizeof b);
        return __builtin_convertvector(__builtin_convertvector(b, Ints4), V);
    } else {
        static_assert(lanes<V>() == 8);
        Bytes8 b;
        __builtin_memcpy(&b, p, sizeof b);
        return __builtin_convertvector(__builtin_convertvector(b, Ints8), V);
    }
}

// (r + i*im) * (wr + i*wi) by the usual formula: four products, two sums.
template <class V>
inline void rotate(V& r, V& i, double wr, double wi) {
    const V t = r * wr - i * wi;
    i = r * wi + i * wr;
    r = t;
}

// v[j] lane i -> v[i] lane j, for L x L doubles (exact moves).
template <class V>
inline void transpose_square(V* v) {
    if constexpr (lanes<V>() == 2) {
        const V a = __builtin_shufflevector(v[0], v[1], 0, 2), b = __builtin_shufflevector(v[0], v[1], 1, 3);
        v[0] = a, v[1] = b;
    } else if constexpr (lanes<V>() == 4) {
        const V t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 2, 6),
                t1 = __builtin_shufflevector(v[0], v[1], 1, 5, 3, 7);
        const V t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 2, 6),
                t3 = __builtin_shufflevector(v[2], v[3], 1, 5, 3, 7);
        v[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        v[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        v[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        v[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    } else {
        static_assert(lanes<V>() == 8);
        // Pairs of lanes, then of pairs, then of fours exchanged.
        V t[8], u[8];
        for (int j = 0; j < 8; j += 2) {
            t[j] = __builtin_shufflevector(v[j], v[j + 1], 0, 8, 2, 10, 4, 12, 6, 14);
            t[j + 1] = __builtin_shufflevector(v[j], v[j + 1], 1, 9, 3, 11, 5, 13, 7, 15);
        }
        for (int j : {0, 1, 4, 5}) {
            u[j] = __builtin_shufflevector(t[j], t[j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[j + 2] = __builtin_shufflevector(t[j], t[j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
        for (int j = 0; j < 4; ++j) {
            v[j] = __builtin_shufflevector(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            v[j + 4] = __builtin_shufflevector(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }
}

// L vectors from src[j] to dst[i], lane i of vector j to lane j of vector i.
template <class V>
inline void move_transposed(const double* const* src, double* const* dst) {
    constexpr unsigned L = lanes<V>();
    V v[L];
    for (unsigned j = 0; j < L; ++j) v[j] = load<V>(src[j]);
    transpose_square(v);
    for (unsigned i = 0; i < L; ++i) store(dst[i], v[i]);
}

// The butterflies: DFT_r in place on r values (real parts r, imaginary parts i), output
// q at place q. Each comment gives the roundings deep that the bound counts.

// y0 = a0 + a1, y1 = a0 - a1: one rounding.
template <class V>
inline void dft2(V* r, V* i) {
    const V br = r[1], bi = i[1];
    r[1] = r[0] - br, i[1] = i[0] - bi;
    r[0] = r[0] + br, i[0] = i[0] + bi;
}

// y0 = (a0 + a2) + (a1 + a3), y2 = (a0 + a2) - (a1 + a3),
// y1 = (a0 - a2) - i(a1 - a3), y3 = (a0 - a2) + i(a1 - a3): two sums deep.
template <class V>
inline void dft4(V* r, V* i) {
    const V pr = r[0] + r[2], pi = i[0] + i[2], mr = r[0] - r[2], mi = i[0] - i[2];
    const V sr = r[1] + r[3], si = i[1] + i[3], dr = r[1] - r[3], di = i[1] - i[3];
    r[0] = pr + sr, i[0] = pi + si;
    r[2] = pr - sr, i[2] = pi - si;
    r[1] = mr + di, i[1] = mi - dr;
    r[3] = mr - di, i[3] = mi + dr;
}

// With w = exp(-2*pi*i/3) = -1/2 - i*c, c = sqrt(3)/2: t = a1 + a2, d = a1 - a2,
// y0 = a0 + t, y1 = (a0 - t/2) - i*c*d, y2 = (a0 - t/2) + i*c*d: four roundings deep,
// counting the rounding of c.
constexpr double kSin60 = 0.86602540378443864676;

template <class V>
inline void dft3(V* r, V* i) {
    const V tr = r[1] + r[2], ti = i[1] + i[2];
    const V dr = (r[1] - r[2]) * kSin60, di = (i[1] - i[2]) * kSin60;
    const V mr = r[0] - tr * 0.5, mi = i[0] - ti * 0.5;
    r[0] = r[0] + tr, i[0] = i[0] + ti;
    r[1] = mr + di, i[1] = mi - dr;
    r[2] = mr - di, i[2] = mi + dr;
}

// Odd P >= 5 with H = (P - 1) / 2 and c_e, s_e = cos(2*pi*e/P), sin(2*pi*e/P):
// t_j = a_j + a_{P-j}, d_j = a_j - a_{P-j} (j = 1..H), y0 = (..(a0 + t_1) + ..) + t_H,
// y_q, y_{P-q} = (..((a0 + c_{q} t_1) + c_{2q} t_2) + ..) -+ i (s_{q} d_1 + .. + s_{Hq} d_H),
// indices mod P, summed in order of j: H + 4 roundings deep (the sum's H additions, the
// first sum, the product, the stored constant and the last sum).
template <unsigned P>
struct OddRoots;
template <>
struct OddRoots<5> {
    static constexpr double c[] = {0.309016994374947424102, -0.809016994374947424102};
    static constexpr double s[] = {0.951056516295153572116, 0.587785252292473129169};
};
template <>
struct OddRoots<7> {
    static constexpr double c[] = {0.623489801858733530527, -0.222520933956314404342, -0.90096886790241912632};
    static constexpr double s[] = {0.78183148246802980873, 0.974927912181823606982, 0.433883739117558120293};
};
template <>
struct OddRoots<11> {
    static constexpr double c[] = {0.841253532831181168863, 0.415415013001886425489, -0.14231483827328514046,
                                   -0.654860733945285064127, -0.959492973614497389901};
    static constexpr double s[] = {0.540640817455597582101, 0.909631995354518371418, 0.989821441880932732359,
                                   0.755749574354258283704, 0.281732556841429697652};
};
template <>
struct OddRoots<13> {
    static constexpr double c[] = {0.885456025653209895872,  0.568064746731155802487,  0.12053668025532305325,
                                   -0.354604887042535626003, -0.748510748171101098684, -0.970941817426052027193};
    static constexpr double s[] = {0.464723172043768545663, 0.82298386589365639458,  0.992708874098053992835,
                                   0.93501624268541482345,  0.663122658240795202322, 0.239315664287557766952};
};

template <class V, unsigned P>
inline void dft_odd(V* r, V* i) {
    constexpr unsigned H = (P - 1) / 2;
    V tr[H], ti[H], dr[H], di[H];
    for (unsigned j = 0; j < H; ++j) {
        tr[j] = r[j + 1] + r[P - 1 - j], ti[j] = i[j + 1] + i[P - 1 - j];
        dr[j] = r[j + 1] - r[P - 1 - j], di[j] = i[j + 1] - i[P - 1 - j];
    }
    V outr[P], outi[P];
    outr[0] = r[0], outi[0] = i[0];
    for (unsigned j = 0; j < H; ++j) outr[0] = outr[0] + tr[j], outi[0] = outi[0] + ti[j];
    for (unsigned q = 1; q <= H; ++q) {
        V mr = r[0], mi = i[0], nr{}, ni{};
        for (unsigned j = 1; j <= H; ++j) {
            const unsigned e = j * q % P;
            const double c = e <= H ? OddRoots<P>::c[e - 1] : OddRoots<P>::c[P - e - 1];
            const double sn = e <= H ? OddRoots<P>::s[e - 1] : -OddRoots<P>::s[P - e - 1];
            mr = mr + tr[j - 1] * c, mi = mi + ti[j - 1] * c;
            if (j == 1) {
                nr = dr[0] * sn, ni = di[0] * sn;
            } else {
                nr = nr + dr[j - 1] * sn, ni = ni + di[j - 1] * sn;
            }
        }
        outr[q] = mr + ni, outi[q] = mi - nr;
        outr[P - q] = mr - ni, outi[P - q] = mi + nr;
    }
    for (unsigned q = 0; q < P; ++q) r[q] = outr[q], i[q] = outi[q];
}

template <class V, unsigned R>
inline void small_dft(V* r, V* i) {
    if constexpr (R == 2) dft2(r, i);
    if constexpr (R == 3) dft3(r, i);
    if constexpr (R == 4) dft4(r, i);
    if constexpr (R >= 5) dft_odd<V, R>(r, i);
}

// One butterfly over the W lanes: R rows from (ir, ii) + j * in_step, times the twiddles
// (when Tw; all are 1 at k = 0), DFT_R, to (or, oi) + q * out_step. In place where the
// two are the same: each vector's values are all loaded before any is stored.
template <class V, unsigned W, unsigned R, bool Tw>
inline void butterfly(const double* ir, const double* ii, size_t in_step, double* or_, double* oi, size_t out_step,
                      const double* tw) {
    constexpr unsigned L = lanes<V>();
    for (unsigned q = 0; q < W; q += L) {
        V r[R], i[R];
        for (unsigned j = 0; j < R; ++j) r[j] = load<V>(ir + j * in_step + q), i[j] = load<V>(ii + j * in_step + q);
        if (Tw) {
            for (unsigned j = 1; j < R; ++j) rotate(r[j], i[j], tw[2 * (j - 1)], tw[2 * (j - 1) + 1]);
        }
        small_dft<V, R>(r, i);
        for (unsigned j = 0; j < R; ++j) store(or_ + j * out_step + q, r[j]), store(oi + j * out_step + q, i[j]);
    }
}

template <class V, unsigned W, unsigned R>
void radix_pass(double* re, double* im, uint32_t n, const Pass& p) {
    const size_t m = p.m, block = R * m, s = m * W;
    for (size_t base = 0; base < n; base += block) {
        double* r = re + base * W;
        double* i = im + base * W;
        butterfly<V, W, R, false>(r, i, s, r, i, s, p.tw);
        for (size_t k = 1; k < m; ++k) {
            butterfly<V, W, R, true>(r + k * W, i + k * W, s, r + k * W, i + k * W, s, p.tw + k * 2 * (R - 1));
        }
    }
}

// All passes over the n rows of W values at re and im.
template <class V, unsigned W>
void run_passes(const RadixTables& t, double* re, double* im) {
    for (const Pass& p : t.passes) {
        switch (p.radix) {
        case 2:
            radix_pass<V, W, 2>(re, im, t.n, p);
            break;
        case 3:
            radix_pass<V, W, 3>(re, im, t.n, p);
            break;
        case 4:
            radix_pass<V, W, 4>(re, im, t.n, p);
            break;
        case 5:
            radix_pass<V, W, 5>(re, im, t.n, p);
            break;
        case 7:
            radix_pass<V, W, 7>(re, im, t.n, p);
            break;
        case 11:
            radix_pass<V, W, 11>(re, im, t.n, p);
            break;
        default:
            radix_pass<V, W, 13>(re, im, t.n, p);
            break;
        }
    }
}

// Rows ahead that the column copies ask the memory for: the block's rows are far apart
// (a stride of a few pages), which the processor's own prefetching does not follow.
constexpr size_t kAhead = 8;

// Every cache line of the strip's W doubles in the row (the last one too, where they do
// not start on a line).
template <int Write, unsigned W>
inline void prefetch_row(const StripArgs& a, size_t row) {
    const double* r = a.re + row * a.stride + a.first;
    const double* i = a.im + row * a.stride + a.first;
    for (unsigned l = 0; l < W; l += 8) __builtin_prefetch(r + l, Write), __builtin_prefetch(i + l, Write);
    __builtin_prefetch(r + W - 1, Write);
    __builtin_prefetch(i + W - 1, Write);
}

// Element t of the strip's sequences to scratch row place[t] (lanes past count zero).
template <class V, unsigned W>
void load_strip(const StripArgs& a, size_t n, const uint32_t* place, double* re, double* im) {
    // From bytes: whole strips without a test per lane, so that the
    // conversions go in vectors.
    if (!a.rows && a.bytes) {
        for (size_t t = 0; t < n; ++t) {
            const uint8_t* sx = a.bytes[t] + a.first;
            const uint8_t* sy = a.bytes_im[t] + a.first;
            double* dr = re + size_t(place[t]) * W;
            double* di = im + size_t(place[t]) * W;
            if (a.count == W) {
                for (unsigned l = 0; l < W; l += unsigned(lanes<V>())) {
                    store(dr + l, bytes_to<V>(sx + l));
                    store(di + l, bytes_to<V>(sy + l));
                }
            } else {
                for (unsigned l = 0; l < W; ++l) {
                    dr[l] = l < a.count ? double(sx[l]) : 0.0;
                    di[l] = l < a.count ? double(sy[l]) : 0.0;
                }
            }
        }
        return;
    }
    if (!a.rows) {
        for (size_t t = 0; t < n; ++t) {
            if (t + kAhead < n) prefetch_row<0, W>(a, t + kAhead);
            const double* sr = a.re + t * a.stride + a.first;
            const double* si = a.im + t * a.stride + a.first;
            double* dr = re + size_t(place[t]) * W;
            double* di = im + size_t(place[t]) * W;
            if (a.count == W) {
                __builtin_memcpy(dr, sr, W * sizeof(double));
                __builtin_memcpy(di, si, W * sizeof(double));
            } else {
                for (unsigned l = 0; l < W; ++l) dr[l] = l < a.count ? sr[l] : 0.0;
                for (unsigned l = 0; l < W; ++l) di[l] = l < a.count ? si[l] : 0.0;
            }
        }
        return;
    }
    // Whole L x L squares by vector transposes, the rest element by element.
    constexpr unsigned L = lanes<V>();
    const size_t whole = a.count == W ? n / L * L : 0;
    for (size_t t0 = 0; t0 < whole; t0 += L) {
        for (unsigned l0 = 0; l0 < W; l0 += L) {
            const double *sr[L], *si[L];
            double *dr[L], *di[L];
            for (unsigned j = 0; j < L; ++j) {
                sr[j] = a.re + (a.first + l0 + j) * a.stride + t0, si[j] = a.im + (a.first + l0 + j) * a.stride + t0;
                dr[j] = re + size_t(place[t0 + j]) * W + l0, di[j] = im + size_t(place[t0 + j]) * W + l0;
            }
            move_transposed<V>(sr, dr);
            move_transposed<V>(si, di);
        }
    }
    for (size_t t = whole; t < n; ++t) {
        double* dr = re + size_t(place[t]) * W;
        double* di = im + size_t(place[t]) * W;
        for (unsigned l = 0; l < W; ++l) {
            dr[l] = l < a.count ? a.re[(a.first + l) * a.stride + t] : 0.0;
            di[l] = l < a.count ? a.im[(a.first + l) * a.stride + t] : 0.0;
        }
    }
}

// Scratch row t to element t of the strip's sequences.
template <class V, unsigned W>
void store_strip(const StripArgs& a, size_t n, const double* re, const double* im) {
    if (!a.rows) {
        for (size_t t = 0; t < n; ++t) {
            if (t + kAhead < n) prefetch_row<1, W>(a, t + kAhead);
            double* dr = a.re + t * a.stride + a.first;
            double* di = a.im + t * a.stride + a.first;
            if (a.count == W) {
                __builtin_memcpy(dr, re + t * W, W * sizeof(double));
                __builtin_memcpy(di, im + t * W, W * sizeof(double));
            } else {
                for (unsigned l = 0; l < a.count; ++l) dr[l] = re[t * W + l];
                for (unsigned l = 0; l < a.count; ++l) di[l] = im[t * W + l];
            }
        }
        return;
    }
    constexpr unsigned L = lanes<V>();
    const size_t whole = a.count == W ? n / L * L : 0;
    for (size_t t0 = 0; t0 < whole; t0 += L) {
        for (unsigned l0 = 0; l0 < W; l0 += L) {
            const double *sr[L], *si[L];
            double *dr[L], *di[L];
            for (unsigned j = 0; j < L; ++j) {
                sr[j] = re + (t0 + j) * W + l0, si[j] = im + (t0 + j) * W + l0;
                dr[j] = a.re + (a.first + l0 + j) * a.stride + t0, di[j] = a.im + (a.first + l0 + j) * a.stride + t0;
            }
            move_transposed<V>(sr, dr);
            move_transposed<V>(si, di);
        }
    }
    for (size_t t = whole; t < n; ++t) {
        for (unsigned l = 0; l < a.count; ++l) {
            a.re[(a.first + l) * a.stride + t] = re[t * W + l];
            a.im[(a.first + l) * a.stride + t] = im[t * W + l];
        }
    }
}

// (Fusing the first pass into the copy in, or the last into the copy out, measured no
// faster: the copies wait on the memory either way, and the input order reads best.)
template <class V, unsigned W>
void radix_strip(const RadixTables& t, const StripArgs& a) {
    double* re = a.work;
    double* im = a.work + size_t(t.n) * W;
    load_strip<V, W>(a, t.n, t.place.data(), re, im);
    run_passes<V, W>(t, re, im);
    store_strip<V, W>(a, t.n, re, im);
}

// Bluestein: a = x * conj(b) in the inner order (zero past n), inner transform, products
// with C/m gathered in the inner order again with real and imaginary parts exchanged (so
// that the forward inner transform computes the inverse one), the inner transform, then
// the outputs times conj(b) with the parts exchanged back.
template <class V, unsigned W>
void bluestein_strip(const BluesteinTables& t, const StripArgs& a) {
    constexpr unsigned L = lanes<V>();
    const RadixTables& in = t.inner;
    const size_t m = in.n;
    double* ar = a.work;
    double* ai = ar + m * W;
    double* pr = ai + m * W;
    double* pi = pr + m * W;
    load_strip<V, W>(a, t.n, in.place.data(), ar, ai);
    for (size_t p = 0; p < m; ++p) {
        const uint32_t idx = in.perm[p];
        if (idx >= t.n) {
            for (unsigned l = 0; l < W; ++l) ar[p * W + l] = ai[p * W + l] = 0.0;
            continue;
        }
        const double br = t.chirp[2 * idx], bi = t.chirp[2 * idx + 1];
        for (unsigned q = 0; q < W; q += L) {
            V vr = load<V>(ar + p * W + q), vi = load<V>(ai + p * W + q);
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
        const double br = t.chirp[2 * k], bi = t.chirp[2 * k + 1];
        for (unsigned q = 0; q < W; q += L) {
            V vr = load<V>(pi + k * W + q), vi = load<V>(pr + k * W + q);
            rotate(vr, vi, br, -bi);
            store(ar + k * W + q, vr);
            store(ai + k * W + q, vi);
        }
    }
    store_strip<V, W>(a, t.n, ar, ai);
}

template <class V, unsigned W>
constexpr StripKernels strip_kernels() {
    return {W, radix_strip<V, W>, bluestein_strip<V, W>};
}

// No strip narrower than a vector: eight lanes take their last sequences in
// a strip of eight.
template <class V>
constexpr KernelSet kernel_set(const char* name, unsigned widest_for_columns, unsigned widest_for_rows) {
    constexpr unsigned narrow = lanes<V>() > 4 ? unsigned(lanes<V>()) : 4;
    return {name,
            {strip_kernels<V, 16>(), strip_kernels<V, 8>(), strip_kernels<V, narrow>()},
            widest_for_columns,
            widest_for_rows};
}

}  // namespace
}  // namespace fft
