// Block products of the exact engine. Both passes are matrix products with
// the angle tables; each output value keeps one accumulator, starts at +0.0
// and adds its terms in the order of the per-term kernels (j ascending),
// every product and sum rounded to double. The vector lanes run across
// independent outputs only, so every vector width gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dft.h"

// The tables are stored in panels of P outputs, so that a block product reads
// them as one dense stream: the cosine and the sine of term r and output x are
// at panel_entry(n, P, r, x) and P places further. Outputs past n in the last
// panel are zero.
inline size_t panel_entry(uint32_t n, uint32_t panel, uint32_t r, uint32_t x) {
    return (size_t(x / panel) * n + r) * 2 * panel + x % panel;
}
// Doubles of a panelled table of n terms and n outputs.
inline size_t panel_table_size(uint32_t n, uint32_t panel) { return (size_t(n) + panel - 1) / panel * panel * n * 2; }

// Column pass over rows [k0, k1) and columns [c0, c1) of one spectrum, k0 a
// multiple of the set's column panel:
// S[k][c] = { sum_j cos(j, k) * samples[j][c], sum_j sin(j, k) * samples[j][c] },
// with the table holding cos(a) and sin(-a).
struct ColumnBlock {
    const double* table;
    const uint8_t* const* samples;  // n rows of n samples of one plane
    Complex* const* out;            // out[i][x] is the value at row k0 + i, column c0 + x
    double* scratch;                // column_scratch(k1 - k0, c1 - c0) doubles
    uint32_t n;
    uint32_t k0, k1, c0, c1;
    // Optional, with c0 a multiple of column_width: bit j % 64 of word
    // live[(c / column_width) * live_words + j / 64] tells whether the
    // vector block of columns from c holds a nonzero sample at term j, so
    // that the terms to skip need not be found by reading the samples.
    const uint64_t* live = nullptr;
    size_t live_words = 0;
    // Optional, all three or none, with c0 a multiple of column_width:
    // every column of the vector block from c holds base[j] at each term
    // j < start[(c - c0) / column_width] and j >= tail[(c - c0) /
    // column_width]. The base column's products are made once for all
    // blocks; the terms before start are their sums, the terms from tail on
    // add them (a line across a flat background: each column is the
    // background but where it crosses the line).
    const uint8_t* base = nullptr;
    const uint32_t* start = nullptr;
    const uint32_t* tail = nullptr;
};

// Row pass over rows [u0, u1) and columns [v0, v1), v0 a multiple of the
// set's row panel: with x = in[u][t] and the table holding cos(a) and sin(a),
// re[u][v] = sum_t (cos(t, v) * x.re + sin(t, v) * x.im),
// im[u][v] = sum_t (cos(t, v) * x.im - sin(t, v) * x.re).
struct RowBlock {
    const double* table;
    const Complex* const* in;
    double* re;    // re[i * pitch + x] is the value at row u0 + i, column v0 + x
    double* im;    // the same for the imaginary parts
    size_t pitch;  // at least row_pitch(v1 - v0); the columns past v1 are scratch
    uint32_t n;
    uint32_t u0, u1, v0, v1;
};

// The panels and widths are powers of two up to 16; the exact engine's
// regions are whole panels.
struct BlockKernels {
    const char* name;
    uint32_t column_panel;  // outputs k per panel of the column pass's table
    uint32_t column_width;  // columns c per vector block of the column pass
    uint32_t row_panel;     // outputs v per panel of the row pass's table
    void (*column)(const ColumnBlock&);
    void (*row)(const RowBlock&);

    size_t column_scratch(uint32_t rows, uint32_t columns) const {
        return 2 * size_t(round_up(rows, column_panel)) * round_up(columns, column_width);
    }
    uint32_t row_pitch(uint32_t columns) const { return round_up(columns, row_panel); }
    static uint32_t round_up(uint32_t x, uint32_t unit) { return (x + unit - 1) / unit * unit; }
};

// The widest set that this processor runs.
const BlockKernels& block_kernels();
// Every set built into this program that this processor runs, baseline first.
int usable_block_kernels(const BlockKernels** sets, int max_sets);

// The sets themselves, one translation unit each.
extern const BlockKernels kBaselineKernels;
#if defined(KELVANE_HAVE_AVX2)
extern const BlockKernels kAvx2Kernels;
#endif
#if defined(KELVANE_HAVE_AVX512)
extern const BlockKernels kAvx512Kernels;
#endif
