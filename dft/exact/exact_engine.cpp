// The fast exact engine: the per-term sums of both kernels, with the sines and
// cosines taken from tables made by the kernels' own expressions, computed as
// blocked matrix products on every core. Each output keeps the accumulator
// and the term order of the per-term kernels, so the results are the same
// bits (see block_kernels.h).
#include "exact_engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "angle_tables.h"
#include "dft.h"
#include "engine_plan.h"
#include "worker_pool.h"

namespace {

constexpr uint32_t kMaxRegionSide = 64;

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

Regions::Regions(uint32_t n_, unsigned threads, uint32_t row_unit, uint32_t col_unit) : n(n_) {
    const uint32_t side = region_side(n, threads);
    rows = (side + row_unit - 1) / row_unit * row_unit;
    cols = (side + col_unit - 1) / col_unit * col_unit;
    per_row = (n + rows - 1) / rows;
    per_col = (n + cols - 1) / cols;
}

ExactEngine::ExactEngine(uint32_t n_, unsigned threads_)
    : n(n_), threads(threads_), kernels(block_kernels()), column_regions(n, threads, kernels.column_panel, 1),
      row_regions(n, threads, 1, kernels.row_panel),
      column_scratch(kernels.column_scratch(column_regions.rows, column_regions.cols)),
      row_pitch(kernels.row_pitch(row_regions.cols)), row_scratch(2 * row_regions.rows * row_pitch),
      table_doubles(std::max(panel_table_size(n, kernels.column_panel), panel_table_size(n, kernels.row_panel))) {}

double* ExactEngine::table() {
    if (!table_) table_.reset(new double[table_doubles]);
    return table_.get();
}

namespace {

bool column_pass(Dft& dft, EnginePlan& plan) {
    ExactEngine& e = plan.exact();
    WorkerPool& team = plan.team();
    const uint32_t N = e.n, panel = e.kernels.column_panel;
    const size_t nn = size_t(N) * N;
    double* table = e.table();
    uint8_t** planes[3] = {dft.image->red, dft.image->green, dft.image->blue};
    Complex** spectra[3] = {dft.spec_r, dft.spec_g, dft.spec_b};
    const Regions& regions = e.column_regions;
    const double plane_ops = double(N) * kColumnTermOps;  // per output value of a plane
    ProgressMeter meter(dft.progress, 0.0, 0.5, (kTableEntryOps + 3 * plane_ops) * double(nn));
    std::unique_ptr<double[]> scratch(new double[e.column_scratch * team.size()]);

    bool done = fill_table(team, dft.cancel, meter, fill_column_panel, table, N, panel);
    // Item i: region i / 3 of plane i % 3, so that the three planes of a
    // region run side by side and share their stretch of the table.
    done = done && team.run(3 * regions.count(), dft.cancel, [&](size_t i, unsigned worker) {
        const int p = int(i % 3);
        uint32_t k0, k1, c0, c1;
        regions.bounds(i / 3, k0, k1, c0, c1);
        Complex* out[kMaxRegionSide + 8];
        for (uint32_t k = k0; k < k1; ++k) out[k - k0] = spectra[p][k] + c0;
        e.kernels.column({table, planes[p], out, scratch.get() + e.column_scratch * worker, N, k0, k1, c0, c1});
        meter.add(plane_ops * double(k1 - k0) * double(c1 - c0));
    });
    if (!done) e.release_table();
    return done;
}

bool row_pass(Dft& dft, EnginePlan& plan) {
    ExactEngine& e = plan.exact();
    WorkerPool& team = plan.team();
    const uint32_t N = e.n, panel = e.kernels.row_panel;
    const size_t nn = size_t(N) * N;
    double* table = e.table();
    const Complex* const* spectra[3] = {dft.spec_r, dft.spec_g, dft.spec_b};
    int** mags[3] = {dft.mag_r, dft.mag_g, dft.mag_b};
    const Regions& regions = e.row_regions;
    const double plane_ops = double(N) * kRowTermOps;
    ProgressMeter meter(dft.progress, 0.5, 1.0, (kTableEntryOps + 3 * plane_ops) * double(nn));
    // Each thread sums its region in scratch of its own; only blue's values
    // then go on to spec_re and spec_im, as after the per-term pass.
    const size_t pitch = e.row_pitch, scratch_size = e.row_scratch;
    std::unique_ptr<double[]> scratch(new double[scratch_size * team.size()]);

    // The column pass's table holds every angle already: rearranged, not
    // computed again, where the scratch holds a group of panels.
    const uint32_t from = e.kernels.column_panel;
    bool done;
    if (panel % from == 0 && scratch_size >= 2 * size_t(N) * panel) {
        done = team.run((N + panel - 1) / panel, dft.cancel, [&](size_t g, unsigned worker) {
            column_table_to_row_panel(table, N, from, panel, uint32_t(g), scratch.get() + scratch_size * worker);
            meter.add(kTableEntryOps * N * panel);
        });
    } else {
        done = fill_table(team, dft.cancel, meter, fill_row_panel, table, N, panel);
    }
    done = done && team.run(3 * regions.count(), dft.cancel, [&](size_t i, unsigned worker) {
        const int p = int(i % 3);
        uint32_t u0, u1, v0, v1;
        regions.bounds(i / 3, u0, u1, v0, v1);
        double* re = scratch.get() + scratch_size * worker;
        double* im = re + scratch_size / 2;
        e.kernels.row({table, spectra[p], re, im, pitch, N, u0, u1, v0, v1});
        for (uint32_t u = u0; u < u1; ++u) {
            const double* row_re = re + (u - u0) * pitch;
            const double* row_im = im + (u - u0) * pitch;
            int* mag = mags[p][u] + v0;
            for (uint32_t x = 0; x < v1 - v0; ++x) mag[x] = definition_magnitude(row_re[x], row_im[x], N);
            if (dft.spectrum_rows) dft.spectrum_rows(p, u, v0, v1 - v0, row_re, row_im);
            if (p == 2) {
                std::copy(row_re, row_re + (v1 - v0), dft.spec_re[u] + v0);
                std::copy(row_im, row_im + (v1 - v0), dft.spec_im[u] + v0);
            }
        }
        meter.add(plane_ops * double(u1 - u0) * double(v1 - v0));
    });
    e.release_table();
    if (!done) return false;
    meter.finish();
    return true;
}

// The row pass's table is gone by now, which leaves room for the centring's
// extra scratch.
bool finish(Dft& dft, EnginePlan& plan) { return dft.finish_on(plan.team()); }

}  // namespace

const EngineOps kExactOps = {true, column_pass, row_pass, finish};
