// The block products, written once for any GCC/Clang vector V of 2 or 4
// doubles. Included by one translation unit per instruction set; everything
// here has internal linkage, so that no code built for a wider set can be
// picked for a narrower one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_kernels.h"

namespace {

// Terms per block of a sum: partial sums wait in the output between blocks
// (a stored and reloaded double keeps its bits), while a block's stretch of
// the table stays in the first-level cache.
constexpr uint32_t kTermBlock = 128;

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

// Widens NR samples to doubles (exactly). The instruction-set files give
// their own where the compiler's plain loop is slow.
template <class V, int NR>
inline void widen_samples(const uint8_t* p, double* d);

// Complex values o[0 .. lanes) into a vector of real and one of imaginary parts.
template <class V>
inline void load_complex(const Complex* o, V& re, V& im) {
    const V a = load<V>(&o[0].re), b = load<V>(&o[0].re + lanes<V>());
    if constexpr (lanes<V>() == 4) {
        re = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        im = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    } else {
        re = __builtin_shufflevector(a, b, 0, 2);
        im = __builtin_shufflevector(a, b, 1, 3);
    }
}

template <class V>
inline void store_complex(Complex* o, V re, V im) {
    V a, b;
    if constexpr (lanes<V>() == 4) {
        a = __builtin_shufflevector(re, im, 0, 4, 1, 5);
        b = __builtin_shufflevector(re, im, 2, 6, 3, 7);
    } else {
        a = __builtin_shufflevector(re, im, 0, 2);
        b = __builtin_shufflevector(re, im, 1, 3);
    }
    store(&o[0].re, a);
    store(&o[0].re + lanes<V>(), b);
}

// One panel of the column pass: MR spectrum rows (the first `rows` of them
// real) by NV vectors of columns (the first `cols` of them real), a block of
// terms. tp: the table panel from the block's first term on; xs: the
// block's samples as doubles, NV vectors a term; out[m]: where row m's values
// go; `first`: the block starts the sums, at +0.0.
// Kept out of line, so that the accumulators get the registers to themselves.
template <class V, int MR, int NV>
__attribute__((noinline)) void column_micro(const double* tp, const double* xs, uint32_t terms, Complex* const* out,
                                            uint32_t rows, uint32_t cols, bool first) {
    constexpr int L = lanes<V>(), NR = NV * L;
    V re[MR][NV], im[MR][NV];
    for (int m = 0; m < MR; ++m) {
        for (int q = 0; q < NV; ++q) {
            re[m][q] = V{};  // +0.0 in every lane
            im[m][q] = V{};
        }
    }
    if (!first) {
        for (uint32_t m = 0; m < rows; ++m) {
            if (cols == uint32_t(NR)) {
                for (int q = 0; q < NV; ++q) load_complex(out[m] + q * L, re[m][q], im[m][q]);
            } else {
                double r[NR] = {}, i[NR] = {};
                for (uint32_t l = 0; l < cols; ++l) {
                    r[l] = out[m][l].re;
                    i[l] = out[m][l].im;
                }
                for (int q = 0; q < NV; ++q) {
                    re[m][q] = load<V>(r + q * L);
                    im[m][q] = load<V>(i + q * L);
                }
            }
        }
    }
    for (uint32_t j = 0; j < terms; ++j, tp += 2 * MR, xs += NR) {
        V xv[NV];
        for (int q = 0; q < NV; ++q) xv[q] = load<V>(xs + q * L);
        for (int m = 0; m < MR; ++m) {
            const double cm = tp[m], sm = tp[MR + m];
            for (int q = 0; q < NV; ++q) {
                re[m][q] = re[m][q] + xv[q] * cm;
                im[m][q] = im[m][q] + xv[q] * sm;
            }
        }
    }
    for (uint32_t m = 0; m < rows; ++m) {
        if (cols == uint32_t(NR)) {
            for (int q = 0; q < NV; ++q) store_complex(out[m] + q * L, re[m][q], im[m][q]);
        } else {
            double r[NR], i[NR];
            for (int q = 0; q < NV; ++q) {
                store(r + q * L, re[m][q]);
                store(i + q * L, im[m][q]);
            }
            for (uint32_t l = 0; l < cols; ++l) out[m][l] = {r[l], i[l]};
        }
    }
}

template <class V, int MR, int NV>
void column_block(const ColumnBlock& b) {
    constexpr uint32_t NR = NV * lanes<V>();
    // A term block of one panel's samples as doubles, columns past the
    // block's end zero: a few kilobytes that the panel's rows all read.
    alignas(32) double xs[kTermBlock * NR];
    for (uint32_t j0 = 0; j0 < b.n; j0 += kTermBlock) {
        const uint32_t terms = b.n - j0 > kTermBlock ? kTermBlock : b.n - j0;
        for (uint32_t c = b.c0; c < b.c1; c += NR) {
            const uint32_t cols = b.c1 - c < NR ? b.c1 - c : NR;
            for (uint32_t j = 0; j < terms; ++j) {
                const uint8_t* row = b.samples[j0 + j] + c;
                if (cols == NR) {
                    widen_samples<V, NR>(row, xs + j * NR);
                } else {
                    for (uint32_t l = 0; l < NR; ++l) xs[j * NR + l] = l < cols ? double(row[l]) : 0.0;
                }
            }
            for (uint32_t k = b.k0; k < b.k1; k += MR) {
                const uint32_t rows = b.k1 - k < MR ? b.k1 - k : MR;
                Complex* out[MR];
                for (uint32_t m = 0; m < MR; ++m) out[m] = m < rows ? b.out[k - b.k0 + m] + (c - b.c0) : nullptr;
                column_micro<V, MR, NV>(b.table + panel_entry(b.n, MR, j0, k), xs, terms, out, rows, cols, j0 == 0);
            }
        }
    }
}

// One panel of the row pass: MR rows from u on, one table panel of columns
// from v on (the first `cols` of them real), terms [t0, t1).
template <class V, int MR, int NV>
__attribute__((noinline)) void row_micro(const RowBlock& b, uint32_t u, uint32_t v, uint32_t cols, uint32_t t0,
                                         uint32_t t1) {
    constexpr int L = lanes<V>(), NR = NV * L;
    V re[MR][NV], im[MR][NV];
    const Complex* x[MR];
    for (int m = 0; m < MR; ++m) {
        x[m] = b.in[u + m];
        const double* orow = b.out_re[u - b.u0 + m] + (v - b.v0);
        const double* irow = b.out_im[u - b.u0 + m] + (v - b.v0);
        if (t0 == 0) {
            for (int q = 0; q < NV; ++q) {
                re[m][q] = V{};  // +0.0 in every lane
                im[m][q] = V{};
            }
        } else if (cols == uint32_t(NR)) {
            for (int q = 0; q < NV; ++q) {
                re[m][q] = load<V>(orow + q * L);
                im[m][q] = load<V>(irow + q * L);
            }
        } else {
            double r[NR] = {}, i[NR] = {};
            for (uint32_t l = 0; l < cols; ++l) {
                r[l] = orow[l];
                i[l] = irow[l];
            }
            for (int q = 0; q < NV; ++q) {
                re[m][q] = load<V>(r + q * L);
                im[m][q] = load<V>(i + q * L);
            }
        }
    }
    const double* tp = b.table + panel_entry(b.n, NR, t0, v);
    for (uint32_t t = t0; t < t1; ++t, tp += 2 * NR) {
        V cv[NV], sv[NV];
        for (int q = 0; q < NV; ++q) {
            cv[q] = load<V>(tp + q * L);
            sv[q] = load<V>(tp + NR + q * L);
        }
        for (int m = 0; m < MR; ++m) {
            const double xr = x[m][t].re, xi = x[m][t].im;
            for (int q = 0; q < NV; ++q) {
                const V term_re = cv[q] * xr + sv[q] * xi;
                const V term_im = cv[q] * xi - sv[q] * xr;
                re[m][q] = re[m][q] + term_re;
                im[m][q] = im[m][q] + term_im;
            }
        }
    }
    for (int m = 0; m < MR; ++m) {
        double* orow = b.out_re[u - b.u0 + m] + (v - b.v0);
        double* irow = b.out_im[u - b.u0 + m] + (v - b.v0);
        if (cols == uint32_t(NR)) {
            for (int q = 0; q < NV; ++q) {
                store(orow + q * L, re[m][q]);
                store(irow + q * L, im[m][q]);
            }
        } else {
            double r[NR], i[NR];
            for (int q = 0; q < NV; ++q) {
                store(r + q * L, re[m][q]);
                store(i + q * L, im[m][q]);
            }
            for (uint32_t l = 0; l < cols; ++l) {
                orow[l] = r[l];
                irow[l] = i[l];
            }
        }
    }
}

template <class V, int MR, int NV>
void row_block(const RowBlock& b) {
    constexpr uint32_t NR = NV * lanes<V>();
    for (uint32_t t0 = 0; t0 < b.n; t0 += kTermBlock) {
        const uint32_t t1 = b.n - t0 > kTermBlock ? t0 + kTermBlock : b.n;
        for (uint32_t v = b.v0; v < b.v1; v += NR) {
            const uint32_t cols = b.v1 - v < NR ? b.v1 - v : NR;
            uint32_t u = b.u0;
            for (; u + MR <= b.u1; u += MR) row_micro<V, MR, NV>(b, u, v, cols, t0, t1);
            for (; u < b.u1; ++u) row_micro<V, 1, NV>(b, u, v, cols, t0, t1);
        }
    }
}

// A set: the column pass in panels of CMR rows by CNV vectors, the row pass
// in panels of RMR rows by RNV vectors.
template <class V, int CMR, int CNV, int RMR, int RNV>
constexpr BlockKernels kernel_set(const char* name) {
    return {name, uint32_t(CMR), uint32_t(CNV * lanes<V>()), uint32_t(RNV * lanes<V>()), column_block<V, CMR, CNV>,
            row_block<V, RMR, RNV>};
}

}  // namespace
