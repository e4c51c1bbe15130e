// The fast exact engine: the per-term sums of both kernels, with the sines and
// cosines taken from tables made by the kernels' own expressions, computed as
// blocked matrix products on every core. Each output keeps the accumulator
// and the term order of the per-term kernels, so the results are the same
// bits (see block_kernels.h).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "angle_tables.h"
#include "block_kernels.h"
#include "centring.h"
#include "dft.h"
#include "matrix.h"
#include "worker_pool.h"

namespace {

constexpr uint32_t kMaxRegionSide = 64;

// Threads worth starting for a picture of side n: small pictures are done
// before many threads would have started.
unsigned useful_threads(uint32_t n, unsigned requested) {
    const uint64_t terms = uint64_t(n) * n * n;  // of one pass over one plane
    const uint64_t cap = 1 + terms / (uint64_t(1) << 18);
    return requested < cap ? requested : unsigned(cap);
}

// Side of the square output regions that, one colour plane at a time, are
// the threads' work items: as large as the caches like, small enough that
// every thread gets several (so that the last ones to finish leave few cores
// idle), and that the threads' scratch, 16 bytes an output of a region,
// stays within 4 n^2 bytes.
uint32_t region_side(uint32_t n, unsigned threads) {
    uint32_t side = kMaxRegionSide;
    for (; side > 8; side /= 2) {
        const uint64_t per_side = (n + side - 1) / side;
        if (3 * per_side * per_side >= 8ull * threads && 4ull * threads * side * side <= uint64_t(n) * n) break;
    }
    return side;
}

// The output split into regions of about side x side; rows come in whole
// multiples of row_unit and columns of col_unit, the kernels' panels.
struct Regions {
    uint32_t n, rows, cols, per_row, per_col;
    Regions(uint32_t n_, unsigned threads, uint32_t row_unit, uint32_t col_unit) : n(n_) {
        const uint32_t side = region_side(n, threads);
        rows = (side + row_unit - 1) / row_unit * row_unit;
        cols = (side + col_unit - 1) / col_unit * col_unit;
        per_row = (n + rows - 1) / rows;
        per_col = (n + cols - 1) / cols;
    }
    size_t count() const { return size_t(per_row) * per_col; }
    // Rows [r0, r1) and columns [c0, c1) of region i.
    void bounds(size_t i, uint32_t& r0, uint32_t& r1, uint32_t& c0, uint32_t& c1) const {
        r0 = uint32_t(i / per_col) * rows;
        c0 = uint32_t(i % per_col) * cols;
        r1 = n - r0 > rows ? r0 + rows : n;
        c1 = n - c0 > cols ? c0 + cols : n;
    }
};

// The table's work items: stretches of terms of one panel, enough of them
// that every thread gets several; a few whole panels would leave some
// threads idle while others finish.
struct TableItems {
    uint32_t panels, slices, terms;  // terms per slice
    TableItems(uint32_t n, uint32_t panel, unsigned threads) {
        panels = (n + panel - 1) / panel;
        const uint32_t wanted = (8 * threads + panels - 1) / panels;
        terms = (n + wanted - 1) / wanted;
        slices = (n + terms - 1) / terms;
    }
    size_t count() const { return size_t(panels) * slices; }
    // Panel `index`, terms [j0, j1) of item i.
    void bounds(size_t i, uint32_t n, uint32_t& index, uint32_t& j0, uint32_t& j1) const {
        index = uint32_t(i / slices);
        j0 = uint32_t(i % slices) * terms;
        j1 = n - j0 > terms ? j0 + terms : n;
    }
};

// Work in floating-point operations, for the progress fraction; a sine and a
// cosine cost a few hundred of them.
constexpr double kTableEntryOps = 400.0;
constexpr double kColumnTermOps = 4.0;  // per term, plane and output value
constexpr double kRowTermOps = 8.0;

using PanelFill = void (*)(double* table, uint32_t n, uint32_t panel, uint32_t index, uint32_t j0, uint32_t j1);

// Fills a whole table on the team; false if stopped.
bool fill_table(WorkerPool& team, const std::atomic<bool>* cancel, ProgressMeter& meter, PanelFill fill_panel,
                double* table, uint32_t n, uint32_t panel) {
    const TableItems items(n, panel, team.size());
    return team.run(items.count(), cancel, [&](size_t i, unsigned) {
        uint32_t index, j0, j1;
        items.bounds(i, n, index, j0, j1);
        fill_panel(table, n, panel, index, j0, j1);
        meter.add(kTableEntryOps * (j1 - j0) * panel);
    });
}

}  // namespace

bool Dft::column_pass_exact() {
    const uint32_t N = uint32_t(n());
    WorkerPool& team = workers();
    const unsigned team_size = team.size();
    const size_t nn = size_t(N) * N;
    const BlockKernels& kernels = block_kernels();
    const uint32_t panel = kernels.column_panel;

    allocate_table(kernels);
    double* table = angle_table.get();
    uint8_t** planes[3] = {image->red, image->green, image->blue};
    Complex** spectra[3] = {spec_r, spec_g, spec_b};
    const Regions regions(N, team_size, panel, 1);
    const double plane_ops = double(N) * kColumnTermOps;  // per output value of a plane
    ProgressMeter meter(progress, 0.0, 0.5, (kTableEntryOps + 3 * plane_ops) * double(nn));
    const size_t scratch_size = kernels.column_scratch(regions.rows, regions.cols);
    std::unique_ptr<double[]> scratch(new double[scratch_size * team_size]);

    bool done = fill_table(team, cancel, meter, fill_column_panel, table, N, panel);
    // Item i: region i / 3 of plane i % 3, so that the three planes of a
    // region run side by side and share their stretch of the table.
    done = done && team.run(3 * regions.count(), cancel, [&](size_t i, unsigned worker) {
        const int p = int(i % 3);
        uint32_t k0, k1, c0, c1;
        regions.bounds(i / 3, k0, k1, c0, c1);
        Complex* out[kMaxRegionSide + 8];
        for (uint32_t k = k0; k < k1; ++k) out[k - k0] = spectra[p][k] + c0;
        kernels.column({table, planes[p], out, scratch.get() + scratch_size * worker, N, k0, k1, c0, c1});
        meter.add(plane_ops * double(k1 - k0) * double(c1 - c0));
    });
    if (!done) {
        cancelled = true;
        angle_table.reset();
    }
    return done;
}

bool Dft::row_pass_exact() {
    const uint32_t N = uint32_t(n());
    WorkerPool& team = workers();
    const unsigned team_size = team.size();
    const size_t nn = size_t(N) * N;
    const BlockKernels& kernels = block_kernels();
    const uint32_t panel = kernels.row_panel;

    allocate_table(kernels);
    double* table = angle_table.get();
    const Complex* const* spectra[3] = {spec_r, spec_g, spec_b};
    int** mags[3] = {mag_r, mag_g, mag_b};
    const Regions regions(N, team_size, 1, panel);
    const double plane_ops = double(N) * kRowTermOps;
    ProgressMeter meter(progress, 0.5, 1.0, (kTableEntryOps + 3 * plane_ops) * double(nn));
    // Each thread sums its region in scratch of its own; only blue's values
    // then go on to spec_re and spec_im, as after the per-term pass.
    const size_t pitch = kernels.row_pitch(regions.cols), scratch_size = 2 * regions.rows * pitch;
    std::unique_ptr<double[]> scratch(new double[scratch_size * team_size]);

    bool done = fill_table(team, cancel, meter, fill_row_panel, table, N, panel);
    done = done && team.run(3 * regions.count(), cancel, [&](size_t i, unsigned worker) {
        const int p = int(i % 3);
        uint32_t u0, u1, v0, v1;
        regions.bounds(i / 3, u0, u1, v0, v1);
        double* re = scratch.get() + scratch_size * worker;
        double* im = re + scratch_size / 2;
        kernels.row({table, spectra[p], re, im, pitch, N, u0, u1, v0, v1});
        for (uint32_t u = u0; u < u1; ++u) {
            const double* row_re = re + (u - u0) * pitch;
            const double* row_im = im + (u - u0) * pitch;
            int* mag = mags[p][u] + v0;
            for (uint32_t x = 0; x < v1 - v0; ++x) {
                const double s = row_re[x] * row_re[x] + row_im[x] * row_im[x];
                mag[x] = int(uint64_t(std::sqrt(s)) / uint64_t(N));
            }
            if (spectrum_rows) spectrum_rows(p, u, v0, v1 - v0, row_re, row_im);
            if (p == 2) {
                std::copy(row_re, row_re + (v1 - v0), spec_re[u] + v0);
                std::copy(row_im, row_im + (v1 - v0), spec_im[u] + v0);
            }
        }
        meter.add(plane_ops * double(u1 - u0) * double(v1 - v0));
    });
    angle_table.reset();
    if (!done) {
        cancelled = true;
        return false;
    }
    meter.finish();
    return true;
}

namespace {

// Scratch of the centring for one plane, released however the centring ends.
struct QuarterScratch {
    int** rows = nullptr;
    int side;
    explicit QuarterScratch(int side_) : side(side_) {
        try {
            allocate_matrix(rows, side, side);
        } catch (...) {
            release_matrix(rows, side);  // no destructor runs for a constructor that throws
            throw;
        }
    }
    ~QuarterScratch() { release_matrix(rows, side); }
    QuarterScratch(const QuarterScratch&) = delete;
    QuarterScratch& operator=(const QuarterScratch&) = delete;
};

// Rows of a centring or fill item: enough that neighbouring items seldom
// write the same cache line in the transposing steps.
constexpr int kRowsPerItem = 32;

}  // namespace

// Each plane gets a scratch of its own (quad_tmp serves red), so that one
// phase of the team runs a step on all three planes. The row pass's table is
// gone by now, which leaves room for the two extra scratches.
void Dft::finish_exact() {
    const int N = n(), H = N / 2;
    WorkerPool& team = workers();
    QuarterScratch green(H), blue(H);
    int** images[3] = {mag_r, mag_g, mag_b};
    int** scratch[3] = {quad_tmp, green.rows, blue.rows};
    const size_t items = size_t(H + kRowsPerItem - 1) / kRowsPerItem;
    for (int step = 0; step < kCentringSteps; ++step) {
        team.run(3 * items, nullptr, [&](size_t i, unsigned) {
            const int p = int(i % 3), i0 = int(i / 3) * kRowsPerItem;
            centring_step(step, images[p], scratch[p], N, i0, std::min(i0 + kRowsPerItem, H));
        });
    }
    team.run(size_t(N + kRowsPerItem - 1) / kRowsPerItem, nullptr, [&](size_t i, unsigned) {
        const int o0 = int(i) * kRowsPerItem, o1 = std::min(o0 + kRowsPerItem, N);
        fill_planes(o0, o1);
        image->pack_rows(o0, o1);
    });
}

// One table serves both passes, in turn: its size is that of the larger layout.
void Dft::allocate_table(const BlockKernels& kernels) {
    if (angle_table) return;
    const uint32_t N = uint32_t(n());
    const size_t col = panel_table_size(N, kernels.column_panel), row = panel_table_size(N, kernels.row_panel);
    angle_table.reset(new double[col > row ? col : row]);
}

WorkerPool& Dft::workers() {
    const unsigned wanted = useful_threads(uint32_t(n()), resolve_threads(threads));
    if (!pool || pool_threads != wanted) {
        pool.reset();
        pool.reset(new WorkerPool(wanted));
        pool_threads = wanted;
    }
    return *pool;
}

void Dft::PoolDeleter::operator()(WorkerPool* p) const { delete p; }
