// Sine and cosine of every angle a(j, k) of one transform, in the panelled
// layout of the block products (block_kernels.h), filled a stretch of a
// panel at a time so that threads can share the work, each writing memory of
// its own. Each entry
// is computed by the very expressions of the per-term kernels, so it has the
// bits of that kernel's own term.
#pragma once

#include <cstdint>

// Panel `index`: outputs k from index * panel on, terms j in [j0, j1);
// cos(a) and sin(-a), the real-input kernel's terms.
void fill_column_panel(double* table, uint32_t n, uint32_t panel, uint32_t index, uint32_t j0, uint32_t j1);

// The same layout for the outputs rows[0 .. count) only, output x taking row
// rows[x], zero up to a whole panel: the few rows that some outputs need.
// With `terms`, only the terms j with terms[j] nonzero are written (the
// block products read no other where all samples of a term are zero).
void fill_column_rows(double* table, uint32_t n, uint32_t panel, const uint32_t* rows, uint32_t count,
                      const uint8_t* terms = nullptr);

// The same with cos(a) and sin(a), the complex-input kernel's terms.
void fill_row_panel(double* table, uint32_t n, uint32_t panel, uint32_t index, uint32_t j0, uint32_t j1);

// The row pass's table from the column pass's, without a sine or cosine:
// the same angles, cos(a) and sin(a) = -sin(-a) exactly, in panels of
// row_panel (a multiple of column_panel) instead of column_panel. The
// row_panel outputs of group `index` occupy the same doubles in both
// layouts (2 n row_panel from index * row_panel on), so each group is
// rearranged within itself through `scratch` (that many doubles); groups
// may go to threads of their own.
void column_table_to_row_panel(double* table, uint32_t n, uint32_t column_panel, uint32_t row_panel, uint32_t index,
                               double* scratch);
