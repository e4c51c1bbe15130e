// The exact engine's set-up for one side and team: the block products this
// processor runs, the output regions of both passes and the sizes of the
// threads' scratch, worked out once for both passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "block_kernels.h"

// The output split into regions of about side x side; rows come in whole
// multiples of row_unit and columns of col_unit, the kernels' panels.
struct Regions {
    uint32_t n, rows, cols, per_row, per_col;
    Regions(uint32_t n, unsigned threads, uint32_t row_unit, uint32_t col_unit);
    size_t count() const { return size_t(per_row) * per_col; }
    // Rows [r0, r1) and columns [c0, c1) of region i.
    void bounds(size_t i, uint32_t& r0, uint32_t& r1, uint32_t& c0, uint32_t& c1) const {
        r0 = uint32_t(i / per_col) * rows;
        c0 = uint32_t(i % per_col) * cols;
        r1 = n - r0 > rows ? r0 + rows : n;
        c1 = n - c0 > cols ? c0 + cols : n;
    }
};

class ExactEngine {
public:
    ExactEngine(uint32_t n, unsigned threads);

    const uint32_t n;
    const unsigned threads;
    const BlockKernels& kernels;
    const Regions column_regions, row_regions;
    const size_t column_scratch;  // doubles per thread
    const size_t row_pitch, row_scratch;
    const size_t table_doubles;  // the larger of both passes' layouts

    // The angle table, one for both passes in turn: made by the first pass
    // that needs it, released after the row pass (or a stop).
    double* table();
    void release_table() { table_.reset(); }

private:
    std::unique_ptr<double[]> table_;
};
