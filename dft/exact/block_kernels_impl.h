// The block products, written once for any GCC/Clang vector V of 2, 4 or 8
// doubles. Included by one translation unit per instruction set; everything
// here has internal linkage, so that no code built for a wider set can be
// picked for a narrower one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "block_kernels.h"

namespace {

// Terms per block of a sum: partial sums wait in scratch between blocks (a
// stored and reloaded double keeps its bits), while a block's stretch of the
// table stays in the first-level cache.
constexpr uint32_t kTermBlock = 128;
static_assert(kTermBlock % 64 == 0);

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

// Widens NR samples to doubles (exactly); each instruction-set file gives its
// own, since compilers make slow code of the plain loop.
template <class V, int NR>
inline void widen_samples(const uint8_t* p, double* d);

// One panel of the column pass: MR spectrum rows by NV vectors of columns,
// `count` terms of a block. tp: the table panel from the block's first term
// on; live: the terms' offsets from it, ascending (null: 0 .. count - 1);
// xs: their samples as doubles, NV vectors a term; re, im: the partial sums,
// rows `pitch` apart; `first`: the block starts the sums, at +0.0.
// The terms a caller leaves out are those whose samples are all zero: their
// products are +0 or -0, and a sum that starts at +0.0 is never -0 (in
// round-to-nearest x + y is -0 only when both are), so adding a signed zero
// leaves it unchanged. Skipping them is exact.
// Kept out of line, so that the accumulators get the registers to themselves.
template <class V, int MR, int NV, bool kLive>
__attribute__((noinline)) void column_micro(const double* tp, const double* xs, const uint16_t* live, uint32_t count,
                                            double* re_acc, double* im_acc, size_t pitch, bool first) {
    constexpr int L = lanes<V>(), NR = NV * L;
    V re[MR][NV], im[MR][NV];
    for (int m = 0; m < MR; ++m) {
        for (int q = 0; q < NV; ++q) {
            re[m][q] = first ? V{} : load<V>(re_acc + m * pitch + q * L);  // V{}: +0.0 in every lane
            im[m][q] = first ? V{} : load<V>(im_acc + m * pitch + q * L);
        }
    }
    for (uint32_t t = 0; t < count; ++t, xs += NR) {
        const double* tj = tp + 2 * MR * size_t(kLive ? live[t] : t);
        V xv[NV];
        for (int q = 0; q < NV; ++q) xv[q] = load<V>(xs + q * L);
        for (int m = 0; m < MR; ++m) {
            const double cm = tj[m], sm = tj[MR + m];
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

// A running sum plus one double in every lane, for the sums that only add.
// A set whose processor has separate pipes for additions and for fused
// multiply-adds gives its own, fma(b, 1, s): b * 1 is b exactly and a fused
// multiply-add rounds once, so the result is RN(s + b), the rounded sum
// itself, signed zeros included (+0 * 1 + -0 is +0 in round-to-nearest, as
// +0 + -0 is), and the multipliers' pipes add their throughput to the
// adders'.
template <class V>
inline V add_on_multiplier_pipe(V s, double b) {
    return s + b;
}

// One panel of the column pass over terms whose samples are the base
// column's in every column of the block: MR spectrum rows by NV vectors of
// columns, `count` terms; products as BaseProducts holds them (per term,
// the MR rows' cosine products, then their sine products), so each lane
// adds the values column_micro would add, in the same order. The sums are
// always under way here. Only additions: the imaginary parts' go to the
// multipliers' pipes where the set has them.
template <class V, int MR, int NV>
__attribute__((noinline)) void base_micro(const double* products, uint32_t count, double* re_acc, double* im_acc,
                                          size_t pitch) {
    constexpr int L = lanes<V>();
    V re[MR][NV], im[MR][NV];
    for (int m = 0; m < MR; ++m) {
        for (int q = 0; q < NV; ++q) {
            re[m][q] = load<V>(re_acc + m * pitch + q * L);
            im[m][q] = load<V>(im_acc + m * pitch + q * L);
        }
    }
    for (uint32_t t = 0; t < count; ++t, products += 2 * MR) {
        for (int m = 0; m < MR; ++m) {
            const double pc = products[m], ps = products[MR + m];
#pragma GCC unroll 8
            for (int q = 0; q < NV; ++q) {
                re[m][q] = re[m][q] + pc;
                im[m][q] = add_on_multiplier_pipe(im[m][q], ps);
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

// Whether NR samples are all zero, by whole words.
template <uint32_t NR>
inline bool all_zero(const uint8_t* p) {
    static_assert(NR % 4 == 0);
    uint32_t any = 0;
    for (uint32_t l = 0; l < NR; l += 4) {
        uint32_t w;
        __builtin_memcpy(&w, p + l, sizeof w);
        any |= w;
    }
    return any == 0;
}

// The base column's nonzero terms (ColumnBlock::base) and their products
// for every row of the block, made once: terms[i] ascending, and for row
// panel k / MR at ((k / MR) * terms.size() + i) * 2 MR the MR rows' cosine
// products, then their sine products, each the very product column_micro
// makes for a column that holds those samples (sample times table entry).
struct BaseProducts {
    std::vector<uint32_t> terms;
    std::vector<double> products;
    const double* at(uint32_t k, int MR, size_t i) const {
        return products.data() + ((k / uint32_t(MR)) * terms.size() + i) * 2 * size_t(MR);
    }
};
template <int MR>
BaseProducts base_products(const ColumnBlock& b, size_t rows) {
    BaseProducts bp;
    for (uint32_t j = 0; j < b.n; ++j)
        if (b.base[j] != 0) bp.terms.push_back(j);
    bp.products.resize(rows * 2 * bp.terms.size());
    double* p = bp.products.data();
    for (uint32_t k = 0; k < rows; k += MR) {
        for (const uint32_t j : bp.terms) {
            const double x = double(b.base[j]);
            const double* e = b.table + panel_entry(b.n, MR, j, b.k0 + k);
            for (int m = 0; m < MR; ++m) p[m] = x * e[m], p[MR + m] = x * e[MR + m];
            p += 2 * MR;
        }
    }
    return bp;
}

// The sums of the base column's first start[c] terms into the partial sums
// of every column of each vector block c that starts there: its products
// added in the same order as column_micro adds them for a column that
// holds those samples, zero samples skipped as there, so the same bits.
// One walk down the base column for all the blocks, in order of their
// starts.
template <int MR>
void shared_prefix(const ColumnBlock& b, const BaseProducts& bp, uint32_t NR, size_t pitch, size_t rows, double* re_acc,
                   double* im_acc) {
    const uint32_t width = b.c1 - b.c0, height = b.k1 - b.k0, blocks = (width + NR - 1) / NR;
    std::vector<uint32_t> order(blocks);
    for (uint32_t q = 0; q < blocks; ++q) order[q] = q;
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return b.start[x] < b.start[y]; });
    for (uint32_t k = 0; k < rows; ++k) {
        // Row k's products from term 0 on, 2 MR apart (none on a black base).
        const size_t row = (k / MR) * bp.terms.size() * 2 * MR + k % MR;
        double re = +0.0, im = +0.0;
        size_t i = 0;
        for (const uint32_t q : order) {
            const uint32_t end = b.start[q];
            if (end == 0) continue;
            // Rows past the block's end (a panel's padding) are never read out.
            for (; i < bp.terms.size() && bp.terms[i] < end && k < height; ++i) {
                re = re + bp.products[row + 2 * MR * i];
                im = im + bp.products[row + 2 * MR * i + MR];
            }
            for (uint32_t l = 0; l < NR; ++l) {
                re_acc[k * pitch + q * NR + l] = re;
                im_acc[k * pitch + q * NR + l] = im;
            }
        }
    }
}

// Vector blocks whose base tails one call of base_micro takes together:
// with 32 vector registers, 2 rows by 3 blocks of 2 vectors, 24 running sums
// and 4 broadcasts a term (one block at a time: 8 running sums, a fifth
// slower even when 2 rows' panels go at once); with 16, one block.
template <class V>
constexpr uint32_t base_blocks() {
    return lanes<V>() == 8 ? 3 : 1;
}

// The base column's terms from each vector block's tail on (ColumnBlock::
// tail), after the block's own terms: there every column of a block, and
// of its neighbours once they are in their tails too, adds the same
// products. So base_blocks() neighbouring blocks go as one panel from the
// latest of their tails on, each alone before that; every lane still adds
// its terms in ascending order.
template <class V, int MR, int NV>
void base_tails(const ColumnBlock& b, const BaseProducts& bp, uint32_t height, size_t pitch, double* re_acc,
                double* im_acc) {
    constexpr uint32_t NR = NV * lanes<V>(), W = base_blocks<V>();
    const auto first_term = bp.terms.begin(), last_term = bp.terms.end();
    auto index = [&](uint32_t j) { return size_t(std::lower_bound(first_term, last_term, j) - first_term); };
    const size_t all = bp.terms.size();
    auto alone = [&](uint32_t q, size_t i0, size_t i1) {
        for (uint32_t k = 0; i0 < i1 && k < height; k += MR)
            base_micro<V, MR, NV>(bp.at(k, MR, i0), uint32_t(i1 - i0), re_acc + k * pitch + q * NR,
                                  im_acc + k * pitch + q * NR, pitch);
    };
    const uint32_t blocks = uint32_t(pitch / NR);
    uint32_t q = 0;
    for (; W > 1 && q + W <= blocks; q += W) {
        uint32_t latest = 0;
        for (uint32_t w = 0; w < W; ++w) latest = std::max(latest, b.tail[q + w]);
        const size_t i1 = index(latest);
        for (uint32_t w = 0; w < W; ++w) alone(q + w, index(b.tail[q + w]), i1);
        for (uint32_t k = 0; i1 < all && k < height; k += MR)
            base_micro<V, MR, int(W) * NV>(bp.at(k, MR, i1), uint32_t(all - i1), re_acc + k * pitch + q * NR,
                                           im_acc + k * pitch + q * NR, pitch);
    }
    for (; q < blocks; ++q) alone(q, index(b.tail[q]), all);
}

// The partial sums of a block stay in the caller's scratch, real and
// imaginary parts apart, and reach the spectrum once, at the end: rows that
// neighbouring blocks share in memory are then written only once.
template <class V, int MR, int NV>
void column_block(const ColumnBlock& b) {
    constexpr uint32_t NR = NV * lanes<V>();
    const uint32_t width = b.c1 - b.c0, height = b.k1 - b.k0;
    const size_t pitch = (width + NR - 1) / NR * NR, rows = (height + MR - 1) / MR * MR;
    double* re_acc = b.scratch;
    double* im_acc = b.scratch + rows * pitch;
    // A term block of one panel's samples as doubles, columns past the
    // block's end zero: a few kilobytes that the panel's rows all read.
    // Only the terms with a nonzero sample in the block's columns are kept
    // (see column_micro): pictures that are mostly black cost what
    // their nonzero samples cost.
    alignas(32) double xs[kTermBlock * NR];
    uint16_t live[kTermBlock];
    auto start_of = [&](uint32_t c) { return b.base ? b.start[c / NR] : 0u; };
    auto tail_of = [&](uint32_t c) { return b.base ? b.tail[c / NR] : b.n; };
    BaseProducts bp;
    if (b.base) {
        bp = base_products<MR>(b, rows);
        shared_prefix<MR>(b, bp, NR, pitch, rows, re_acc, im_acc);
    }
    for (uint32_t j0 = 0; j0 < b.n; j0 += kTermBlock) {
        const uint32_t terms = b.n - j0 > kTermBlock ? kTermBlock : b.n - j0;
        for (uint32_t c = 0; c < width; c += NR) {
            const uint32_t cols = width - c < NR ? width - c : NR;
            // Terms before `from` are in the sums already (shared_prefix);
            // those from `to` on are the base column's (base_tails).
            const uint32_t begin = start_of(c), from = begin > j0 ? begin - j0 : 0;
            if (from >= terms) continue;
            const uint32_t end = tail_of(c), to = end > j0 ? (end - j0 < terms ? end - j0 : terms) : 0;
            const bool first = j0 == 0 && begin == 0;
            uint32_t count = 0;
            auto take = [&](uint32_t j) {
                const uint8_t* row = b.samples[j0 + j] + b.c0 + c;
                if (cols == NR) {
                    widen_samples<V, NR>(row, xs + count * NR);
                } else {
                    for (uint32_t l = 0; l < NR; ++l) xs[count * NR + l] = l < cols ? double(row[l]) : 0.0;
                }
                live[count++] = uint16_t(j);
            };
            if (b.live) {
                // kTermBlock is a multiple of 64: the block's terms are whole words.
                const uint64_t* words = b.live + size_t((b.c0 + c) / NR) * b.live_words + j0 / 64;
                for (uint32_t w = from / 64; w * 64 < to; ++w) {
                    uint64_t bits = words[w];
                    if (w == from / 64 && from % 64) bits &= ~uint64_t(0) << (from % 64);
                    if (to - w * 64 < 64) bits &= (uint64_t(1) << (to - w * 64)) - 1;
                    for (; bits; bits &= bits - 1) take(w * 64 + uint32_t(__builtin_ctzll(bits)));
                }
            } else {
                for (uint32_t j = from; j < to; ++j) {
                    const uint8_t* row = b.samples[j0 + j] + b.c0 + c;
                    bool zero;
                    if (cols == NR) {
                        zero = all_zero<NR>(row);
                    } else {
                        uint8_t any = 0;
                        for (uint32_t l = 0; l < cols; ++l) any |= row[l];
                        zero = any == 0;
                    }
                    if (!zero) take(j);
                }
            }
            if (count != 0 || first) {  // else the sums stay as they are
                for (uint32_t k = 0; k < height; k += MR) {
                    const double* tp = b.table + panel_entry(b.n, MR, j0, b.k0 + k);
                    double* re = re_acc + k * pitch + c;
                    double* im = im_acc + k * pitch + c;
                    if (count == terms) {
                        column_micro<V, MR, NV, false>(tp, xs, nullptr, terms, re, im, pitch, first);
                    } else {
                        column_micro<V, MR, NV, true>(tp, xs, live, count, re, im, pitch, first);
                    }
                }
            }
        }
    }
    if (b.base) base_tails<V, MR, NV>(b, bp, height, pitch, re_acc, im_acc);
    for (uint32_t k = 0; k < height; ++k) {
        Complex* o = b.out[k];
        for (uint32_t x = 0; x < width; ++x) o[x] = {re_acc[k * pitch + x], im_acc[k * pitch + x]};
    }
}

// One panel of the row pass: MR rows from u on, one table panel of columns
// from v on, terms [t0, t1); the sums in re and im, rows `pitch` apart.
template <class V, int MR, int NV>
__attribute__((noinline)) void row_micro(const RowBlock& b, uint32_t u, uint32_t v, uint32_t t0, uint32_t t1) {
    constexpr int L = lanes<V>(), NR = NV * L;
    V re[MR][NV], im[MR][NV];
    const Complex* x[MR];
    double* re_acc = b.re + (u - b.u0) * b.pitch + (v - b.v0);
    double* im_acc = b.im + (u - b.u0) * b.pitch + (v - b.v0);
    for (int m = 0; m < MR; ++m) {
        x[m] = b.in[u + m];
        for (int q = 0; q < NV; ++q) {
            re[m][q] = t0 == 0 ? V{} : load<V>(re_acc + m * b.pitch + q * L);  // V{}: +0.0 in every lane
            im[m][q] = t0 == 0 ? V{} : load<V>(im_acc + m * b.pitch + q * L);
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
        for (int q = 0; q < NV; ++q) {
            store(re_acc + m * b.pitch + q * L, re[m][q]);
            store(im_acc + m * b.pitch + q * L, im[m][q]);
        }
    }
}

template <class V, int MR, int NV>
void row_block(const RowBlock& b) {
    constexpr uint32_t NR = NV * lanes<V>();
    for (uint32_t t0 = 0; t0 < b.n; t0 += kTermBlock) {
        const uint32_t t1 = b.n - t0 > kTermBlock ? t0 + kTermBlock : b.n;
        for (uint32_t v = b.v0; v < b.v1; v += NR) {
            uint32_t u = b.u0;
            for (; u + MR <= b.u1; u += MR) row_micro<V, MR, NV>(b, u, v, t0, t1);
            for (; u < b.u1; ++u) row_micro<V, 1, NV>(b, u, v, t0, t1);
        }
    }
}

// A set: the column pass in panels of CMR rows by CNV vectors, the row pass
// in panels of RMR rows by RNV vectors.
template <class V, int CMR, int CNV, int RMR, int RNV>
constexpr BlockKernels kernel_set(const char* name) {
    return {name,
            uint32_t(CMR),
            uint32_t(CNV * lanes<V>()),
            uint32_t(RNV * lanes<V>()),
            column_block<V, CMR, CNV>,
            row_block<V, RMR, RNV>};
}

}  // namespace
