// The fft engine's run: one and a half complex 2-D transforms, columns then
// rows through one fft::Plan, on strips of `strip_` sequences that the
// threads share, in spec_re/spec_im, which the Dft has anyway: red + i
// green, then blue by half a transform (its columns c and c + N / 2 as one
// complex column, only the rows u <= N / 2 transformed, the rows -u their
// mirrors). Between the column and the row pass each row of a plane's
// column spectrum is summed into its limits (error_bounds.h). The first
// estimates leave out the correction terms i delta (u F[j x] + v F[c x]):
// the u part is bounded from all the rows' limits, the v part by the row's
// own. That decides nearly every output. Where outputs stay undecided, both
// parts are computed for them from the estimates along their row and
// column by the ramp weights (2N steps each). What is still undecided is
// tried once more with the column pass's angle errors taken term by term
// (N steps a row), and what the bounds cannot decide even then is computed
// by the definition (a row of it costs about N^2 steps, a transform about
// N^2 log N). Every output's byte goes straight to its centred places in
// the output picture's packed rows. The blue plane goes last, so that its
// estimates stay in spec_re/spec_im. Tests may ask instead for each plane
// paired with its ramp (testing/ramp_pairing.cpp).
//
// The phases, one function each with its cost, are FftEngine::Run's
// (engine_run.h, which says which file holds which).
#include "fft_engine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "centred_bands.h"
#include "engine_plan.h"
#include "engine_run.h"
#include "fallback.h"
#include "matrix.h"
#include "worker_pool.h"

using namespace fft_engine;

// A thread's scratch: the transforms' strips, the fallback's rows, and the
// rows of limits and estimates and the strips of gathered columns (at most
// 16n doubles), one after the other.
size_t FftEngine::thread_doubles(uint32_t n) {
    return std::max({fft::Plan::scratch_doubles_for(n), 16 * size_t(n), fallback_scratch_doubles(n)});
}

FftEngine::FftEngine(uint32_t n, unsigned threads)
    : n_(n), threads_(threads ? threads : 1), plan_(n), strip_(plan_.strip_width()) {
    thread_doubles_ = thread_doubles(n);
    scratch_.reset(new double[thread_doubles_ * threads_]);
    band_bytes_.reset(new int16_t[4 * size_t(band_rows(threads_)) * band_stride(n) * threads_]);
    delta_ = ((kTwoPiHi - kAngleFactor) + kTwoPiLo) / double(n);
    // w_m = -1/2 + (i/2) cot(pi m / N), see ramp_weight_im, and |w_m| =
    // 1 / (2 sin(pi m / N)) reversed (weights_rev_[k] = |w_(N-1-k)|),
    // rounded up, for the u part's bound without its transform
    // (ramp_limit); w_0 = (N - 1) / 2.
    ramp_re_.reset(new double[2 * size_t(n)]);
    ramp_im_.reset(new double[2 * size_t(n)]);
    weights_rev_.reset(new double[n]);
    std::vector<double> im(n, 0.0);
    weights_.reset(new double[n]);
    for (uint32_t m = 0; m < n; ++m) {
        if (m) im[m] = ramp_weight_im(n, m);
        weights_[m] = weights_rev_[n - 1 - m] = ramp_weight_modulus(n, m);
    }
    long double sum = 0;
    for (size_t s = 0; s < 2 * size_t(n); ++s) {
        const uint32_t k = uint32_t((2 * size_t(n) - s) % n);
        const double wr = k == 0 ? 0.5 * (double(n) - 1) : -0.5, wi = im[k];
        ramp_re_[s] = wr;
        ramp_im_[s] = wi;
        if (s < n) sum += std::sqrt((long double)wr * wr + (long double)wi * wi);
    }
    ramp_sum_ = double(sum) * (1 + 1e-9);
}

FftEngine::~FftEngine() = default;

size_t FftEngine::peak_bytes(uint32_t n, unsigned threads) {
    const size_t N = n, T = threads ? threads : 1;
    const size_t per_thread = thread_doubles(n);
    const size_t tables = 8 * (2 + 2 + 3 + 2) * N + 8 * N / 2;  // row tables of every matrix
    const size_t band = 4 * sizeof(int16_t) * size_t(band_rows(unsigned(T))) * band_stride(n);
    // spec_re/spec_im (block matrices of doubles); 8N for the row pointers
    // of half a transform; the bands' sums of the corrections at the outputs.
    const size_t spectrum = 2 * block_bytes(8 * N * N);
    const size_t corrections = 16 * size_t(Run::column_bands(n)) * Run::column_chunk(n);
    // The first bound's columns: |w_v| (weights_), a row of peaks and one
    // of energies a thread, the zero row and each column's zero, peak and
    // root (Run::peaks).
    const size_t peaks = 8 * N * (2 * T + 5);
    return spectrum + 24 * N + peaks + tables + (8 * per_thread + band) * T + fallback_rows_bytes(n, unsigned(T)) +
           corrections;
}

FftEngine::Run::Run(FftEngine& e_, Dft& d, WorkerPool& t, const FftRunModes& modes_, FftRunRecord* record,
                    double total_units)
    : e(e_), dft(d), team(t), N(e_.n_), b1re(d.spec_re), b1im(d.spec_im), meter(d.progress, 0.0, 0.95, total_units),
      report(d.fft_report), modes(modes_), kept_estimates(record && record->keep_estimates ? record : nullptr),
      outputs{output_plane(d.image->out_pixels, N, 0), output_plane(d.image->out_pixels, N, 1),
              output_plane(d.image->out_pixels, N, 2)},
      marks{std::vector<std::vector<uint32_t>>(t.size()), std::vector<std::vector<uint32_t>>(t.size())},
      largest(t.size(), 0.0), peaks(t.size() * size_t(N), 0.0), zero_row(N), column_zero(N), column_peak(N),
      energies(t.size() * size_t(N), 0.0), column_root(N) {}

bool FftEngine::Run::red_with_green(PlaneFacts& P) {
    const double f = e.plan_.error_factor();
    std::vector<double> pair_weighted[2] = {std::vector<double>(N), std::vector<double>(N)};
    std::vector<double> pair_total[2] = {std::vector<double>(N), std::vector<double>(N)};
    std::vector<RowLimits> pair_limits[2] = {std::vector<RowLimits>(N), std::vector<RowLimits>(N)};
    const double frobenius = std::sqrt(PlaneSums::up(P.sums[0].sq + P.sums[1].sq));
    const double l1 = P.m[0].total + P.m[1].total;
    const double e_y = transform_error(f, N, frobenius);
    set_energy_unit(l1 + e_y);  // |P_hat| <= sum |x + i y| + e_y
    bool ok = plane_pair_transform(
        P.x[0], P.x[1], b1re, b1im, [&] { return row_sums(b1re, b1im, 2, pair_weighted, pair_total); },
        [&](uint32_t u0, uint32_t u1, unsigned w) { note_peaks(b1re, b1im, u0, u1, w); });
    const double e_own = unpairing_error(e_y, l1);
    const double e_m = columns_error(f, N, frobenius, l1);
    if (ok) {
        column_peaks(true, e_y);
        keep_columns(0);
        keep_columns(1);
    }
    for (int q = 0; ok && q < 2; ++q) {
        for (uint32_t u = 0; u < N; ++u) pair_limits[q][u] = row_limits(pair_weighted[q][u], pair_total[q][u], e_m, N);
        ok = add_ramp_limits(pair_limits[q]);
    }
    const TransformError t{e_own, -1, -1};
    const PlaneJob jobs[2] = {
        {0, P.def[0], P.m[0], t, pair_limits[0], column_zero.data(), column_peak.data(), column_root.data()},
        {1, P.def[1], P.m[1], t, pair_limits[1], column_zero.data(), column_peak.data(), column_root.data()}};
    // Each thread's rows: red u, red -u, green u, green -u (re, im each).
    ok = ok && every_output(
                   jobs, 2,
                   [&](uint32_t u, uint32_t ub, unsigned w) {
                       double* rows[8];
                       for (int i = 0; i < 8; ++i) rows[i] = thread_scratch(w) + size_t(i) * N;
                       unpair_rows(b1re[u], b1im[u], b1re[ub], b1im[ub], int(N), u == ub, rows);
                   },
                   [&](int q, int r, uint32_t, unsigned w, double*& re, double*& im) {
                       re = thread_scratch(w) + size_t(4 * q + 2 * r) * N;
                       im = re + N;
                   });
    for (int q = 0; q < 2; ++q) {
        P.undecided[q] = collect_marks(q);
        report.first_undecided[q] = P.undecided[q].size();
    }
    ok = ok && both_parts_at_outputs(P, jobs, 2);
    return ok;
}

bool FftEngine::Run::blue_by_half(PlaneFacts& P) {
    // Its u part bounded like red's and green's; the rows -u of its
    // spectrum mirrored from the rows u as they come.
    const double f = e.plan_.error_factor();
    std::vector<double> weighted(N), total(N);
    std::vector<RowLimits> limits(N);
    const double frobenius = std::sqrt(PlaneSums::up(P.sums[2].sq));
    const double e_half = half_transform_error(f, N, frobenius);
    set_energy_unit(P.m[2].total + e_half);
    bool ok = half_transform(P.x[2], b1re, b1im, weighted, total);
    const double e_m = 2 * columns_error(f, N / 2, frobenius, P.m[2].total);
    if (ok) {
        column_peaks(false, e_half);
        keep_columns(2);
    }
    for (uint32_t u = 0; u < N; ++u) limits[u] = row_limits(weighted[u], total[u], e_m, N);
    ok = ok && add_ramp_limits(limits);
    const TransformError t{e_half, -1, -1};
    const PlaneJob job{2, P.def[2], P.m[2], t, limits, column_zero.data(), column_peak.data(), column_root.data()};
    ok = ok && every_output(
                   &job, 1,
                   [&](uint32_t u, uint32_t ub, unsigned) {
                       if (u != ub) mirror_row(b1re[u], b1im[u], b1re[ub], b1im[ub], N);
                   },
                   [&](int, int, uint32_t u, unsigned, double*& re, double*& im) {
                       re = b1re[u];
                       im = b1im[u];
                   });
    P.undecided[2] = collect_marks();
    report.first_undecided[2] = P.undecided[2].size();
    return ok && both_parts_at_outputs(P, &job, 1);
}

bool FftEngine::run(Dft& dft, WorkerPool& team) { return run(dft, team, FftRunModes{}, nullptr); }

bool FftEngine::run(Dft& dft, WorkerPool& team, const FftRunModes& modes, FftRunRecord* record) {
    const uint32_t N = n_;
    FftEngineReport& report = dft.fft_report;
    report = FftEngineReport();
    if (record)
        for (int p = 0; p < 3; ++p) {
            record->fallback_at[p].clear();
            const size_t keep = record->keep_estimates ? size_t(N) * N : 0;
            record->estimate_re[p].assign(keep, 0.0);
            record->estimate_im[p].assign(keep, 0.0);
            record->bound[p].assign(keep, 0.0);
        }

    PlaneFacts P{{dft.image->red, dft.image->green, dft.image->blue}, {}, {}, {}, {}, {}, {}};
    // The planes made from the file's rows, where the reader left them, in
    // the same pass as their sums.
    std::function<void(uint32_t, uint32_t)> make_rows;
    if (dft.planes_pending()) make_rows = [&dft](uint32_t j0, uint32_t j1) { dft.make_plane_rows(int(j0), int(j1)); };
    if (!sum_planes(P.x, N, team, dft.cancel, P.sums, P.rowsums, make_rows)) return false;
    if (!dft.planes_made()) return false;
    for (int p = 0; p < 3; ++p) {
        P.m[p] = P.sums[p].moments();
        P.def.emplace_back(P.m[p], N, delta_);
    }

    // Red with green as one transform red + i green: their u part bounded
    // from the rows' limits (ramp_limit) at first, both parts computed at
    // the outputs that this leaves undecided; then blue by half a transform.
    // Or each plane by a pass of its own, where a test gives one.
    const bool pair_planes = !modes.plane_pass;
    const double per_transform = 2 * kFftUnits * double(N) * double(N) * std::log2(double(N) + 1);
    Run run(*this, dft, team, modes, record,
            (pair_planes ? 1.5 : 3) * per_transform + 3 * kCombineUnits * double(N) * N);
    bool ok = run.touch(run.b1re, run.b1im);
    if (pair_planes) {
        ok = ok && run.red_with_green(P) && run.blue_by_half(P);
    } else {
        // The blue plane goes last, so that its estimates stay in spec_re/spec_im.
        for (int p = 0; ok && p < 3; ++p) ok = (run.*modes.plane_pass)(P, p);
    }
    if (!ok) return false;

    // What is still undecided, by the definition.
    for (int p = 0; p < 3; ++p) report.fallbacks += P.undecided[p].size();
    for (double b : run.largest) report.largest_bound = std::max(report.largest_bound, b);
    ProgressMeter tail(dft.progress, 0.95, 1.0, double(report.fallbacks) + 1);
    ok = fallback_by_definition(
        {P.x, run.outputs, P.undecided, N, dft.spec_re, dft.spec_im, scratch_.get(), thread_doubles_, P.columns}, team,
        dft.cancel, tail);
    if (record)
        for (int p = 0; p < 3; ++p) record->fallback_at[p] = std::move(P.undecided[p]);
    return ok;
}

namespace {

// The fft engine transforms both ways at once, in dft2: no column spectra.
bool no_column_pass(Dft&, EnginePlan&) { return true; }
bool row_pass(Dft& dft, EnginePlan& plan) { return plan.fft().run(dft, plan.team()); }
// The output rows are made already; a stop is heard until the planes are
// written from them.
bool finish(Dft& dft, EnginePlan& plan) { return !dft.stop_requested() && dft.planes_from_output_rows(plan.team()); }

}  // namespace

const EngineOps kFftOps = {false, no_column_pass, row_pass, finish, true};
