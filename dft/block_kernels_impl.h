// The block products, written once for any vector type V (a GCC/Clang vector
// of doubles, or double itself for the ragged edges). Included by one
// translation unit per instruction set; everything here has internal linkage
// so that no code built for a wider set can be picked for a narrower one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_kernels.h"

namespace {

// Terms per block of a sum: partial sums wait in the output between blocks
// (a stored and reloaded double keeps its bits), while a block's stretch of
// the tables stays in the first-level cache.
#ifndef KELVANE_TERM_BLOCK
#define KELVANE_TERM_BLOCK 128
#endif
constexpr uint32_t kTermBlock = KELVANE_TERM_BLOCK;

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

// Rows [k, k + MR), columns [c, c + NV * lanes), terms [j0, j1). xs holds
// the samples of these columns, a row of NV * lanes per term; the table
// panel holds the MR outputs; re and im hold the partial sums, rows `pitch`
// doubles apart.
// Kept out of line: the accumulators then get the registers to themselves.
template <class V, int MR, int NV>
__attribute__((noinline)) void column_micro(const double* tp, const double* xs, uint32_t terms, double* re_acc, double* im_acc,
                         size_t pitch) {
    constexpr int L = lanes<V>(), NR = NV * L;
    V re[MR][NV], im[MR][NV];
    for (int m = 0; m < MR; ++m) {
        for (int q = 0; q < NV; ++q) {
            re[m][q] = load<V>(re_acc + m * pitch + q * L);
            im[m][q] = load<V>(im_acc + m * pitch + q * L);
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
    for (int m = 0; m < MR; ++m) {
        for (int q = 0; q < NV; ++q) {
            store(re_acc + m * pitch + q * L, re[m][q]);
            store(im_acc + m * pitch + q * L, im[m][q]);
        }
    }
}

// Scratch of a column block (block_kernels.h): the partial sums, real and
// imaginary parts apart, then a term block of samples in panels.
template <class V, int MR, int NV>
void column_block(const ColumnBlock& b) {
    constexpr uint32_t NR = NV * lanes<V>();
    const uint32_t width = b.c1 - b.c0, height = b.k1 - b.k0;
    const size_t pitch = (width + NR - 1) / NR * NR, rows = (height + MR - 1) / MR * MR;
    double* re_acc = b.scratch;
    double* im_acc = re_acc + rows * pitch;
    double* xs = im_acc + rows * pitch;
    for (size_t i = 0; i < 2 * rows * pitch; ++i) re_acc[i] = +0.0;
    for (uint32_t j0 = 0; j0 < b.n; j0 += kTermBlock) {
        const uint32_t j1 = b.n - j0 > kTermBlock ? j0 + kTermBlock : b.n, len = j1 - j0;
        // This stretch of the samples as doubles, in panels of NR columns, one
        // dense row per term; columns past the block are zero.
        for (uint32_t c = 0; c < width; c += NR) {
            double* d = xs + size_t(c / NR) * len * NR;
            if (width - c >= NR) {
                for (uint32_t j = j0; j < j1; ++j, d += NR) {
                    const uint8_t* row = b.samples[j] + b.c0 + c;
                    for (uint32_t x = 0; x < NR; ++x) d[x] = double(row[x]);
                }
            } else {
                for (uint32_t j = j0; j < j1; ++j, d += NR) {
                    const uint8_t* row = b.samples[j] + b.c0 + c;
                    for (uint32_t x = 0; x < NR; ++x) d[x] = c + x < width ? double(row[x]) : 0.0;
                }
            }
        }
        for (uint32_t c = 0; c < width; c += NR) {
            const double* xp = xs + size_t(c / NR) * len * NR;
            for (uint32_t k = b.k0; k < b.k1; k += MR) {
                const size_t at = size_t(k - b.k0) * pitch + c;
                column_micro<V, MR, NV>(b.table + panel_entry(b.n, MR, j0, k), xp, len, re_acc + at, im_acc + at, pitch);
            }
        }
    }
    for (uint32_t m = 0; m < height; ++m) {
        Complex* o = b.out[m];
        for (uint32_t x = 0; x < width; ++x) o[x] = {re_acc[m * pitch + x], im_acc[m * pitch + x]};
    }
}

// Rows [u, u + MR), columns [v, v + NV * lanes) (one table panel; only the
// first `cols` of them are loaded and stored), terms [t0, t1).
template <class V, int MR, int NV>
__attribute__((noinline)) void row_micro(const RowBlock& b, uint32_t u, uint32_t v, uint32_t cols, uint32_t t0, uint32_t t1) {
    constexpr int L = lanes<V>(), NR = NV * L;
    V re[MR][NV], im[MR][NV];
    const Complex* x[MR];
    for (int m = 0; m < MR; ++m) {
        x[m] = b.in[u + m];
        double* orow = b.out_re[u - b.u0 + m] + (v - b.v0);
        double* irow = b.out_im[u - b.u0 + m] + (v - b.v0);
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
    return {name,      uint32_t(CMR), uint32_t(CNV * lanes<V>()), uint32_t(RNV * lanes<V>()),
            kTermBlock, column_block<V, CMR, CNV>, row_block<V, RMR, RNV>};
}

}  // namespace
