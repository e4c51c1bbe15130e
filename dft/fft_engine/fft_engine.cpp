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
// the output picture's packed rows. The blue plane goes last, so that its estimates stay in
// spec_re/spec_im. Tests may ask instead for each plane paired with its
// ramp 2^-k j x (j the sample's row), which gives F[j x] with F[x], for the
// first estimates X1 = F[x] + i delta u F[j x], with the v part computed
// at the outputs or, when they are many, from a transform of c x in a
// second buffer.
//
// The phases, one function each with its cost, are FftEngine::Run's
// (engine_run.h, which says which file holds which).
#include "fft_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "centred_bands.h"
#include "engine_plan.h"
#include "engine_run.h"
#include "fallback.h"
#include "matrix.h"
#include "worker_pool.h"

using namespace fft_engine;

namespace {

std::atomic<FftTestModes*> test_modes{nullptr};

}  // namespace

FftTestModesScope::FftTestModesScope(FftTestModes& modes) { test_modes.store(&modes); }
FftTestModesScope::~FftTestModesScope() { test_modes.store(nullptr); }
FftTestModes* fft_test_modes() { return test_modes.load(); }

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
    weights_rev_[n - 1] = double(0.5L * ((long double)n - 1)) * (1 + 1e-12);
    for (uint32_t m = 1; m < n; ++m) {
        long double c, s;
        half_turn_root(n, m, c, s);
        im[m] = double(0.5L * c / s);
        weights_rev_[n - 1 - m] = double(0.5L / s) * (1 + 1e-12);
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
    // Only in the modes of tests: the second buffer, and the lists of every output.
    const size_t tests = fft_test_modes() ? 2 * block_bytes(8 * N * N) + 20 * N * N : 0;
    return spectrum + 24 * N + tables + (8 * per_thread + band) * T + fallback_rows_bytes(n, unsigned(T)) +
           corrections + tests;
}

bool FftEngine::Run::both_parts_at_outputs(PlaneFacts& P, const PlaneJob* jobs, int planes) {
    if (modes.flag_all) return true;
    std::vector<uint32_t> listed[2];
    std::vector<Cx> found[2];
    std::vector<PlaneJob> last;
    // Exact ties go to the definition as they are; so do the planes whose
    // other undecided outputs the definition settles for less (mostly
    // black, or few distinct columns).
    std::vector<uint32_t> ties[2];
    bool to_fallback[2] = {false, false};
    for (int q = 0; q < planes; ++q) {
        const PlaneJob& job = jobs[q];
        TransformError t = job.t;
        std::vector<uint32_t>& at = P.undecided[job.p];
        if (modes.corrections == FftCorrections::as_needed) ties[q] = take_ties(job, at);
        to_fallback[q] = modes.corrections == FftCorrections::as_needed && at.size() >= N / 2 &&
                         fallback_is_cheaper(P.x[job.p], N, at, P.columns[job.p], team, dft.cancel);
        if (modes.corrections != FftCorrections::never && !at.empty() && !to_fallback[q]) {
            ++report.corrected;
            const double e_ramp = ramp_error(t.e_f, job.m.total, N, e.ramp_sum_);
            t = {t.e_f, e_ramp, e_ramp};
            listed[q] = P.undecided[job.p];
        }
        last.push_back({job.p, job.def, job.m, t, job.limits});
    }
    if (modes.corrections != FftCorrections::never) {
        if (!both_ramp_outputs(last.data(), planes, listed, found)) return false;
        for (int q = 0; q < planes; ++q)
            if (!listed[q].empty()) P.undecided[jobs[q].p] = collect_marks(q);
    }
    for (int q = 0; q < planes; ++q) {
        const int p = jobs[q].p;
        std::vector<uint32_t>& undecided = P.undecided[p];
        if (undecided.empty() || to_fallback[q]) continue;
        auto estimate = [&](uint32_t u, uint32_t v, double& re, double& im) {
            const uint32_t i = u * N + v;
            const auto it = std::lower_bound(listed[q].begin(), listed[q].end(), i);
            const Cx X =
                it != listed[q].end() && *it == i ? found[q][size_t(it - listed[q].begin())] : spectrum(p, u, v);
            re = X.re, im = X.im;
        };
        if (!with_exact_angles(p, undecided, P.rowsums[p], P.def[p], P.m[p], last[size_t(q)].t, jobs[q].limits,
                               estimate, true))
            return false;
        undecided = collect_marks();
    }
    // Blue's spectrum stays in spec_re/spec_im: the finer estimates go there
    // once all are made and read (each read its neighbours, and the finest
    // bound the plane's own transform, as they were).
    for (int q = 0; q < planes; ++q)
        if (jobs[q].p == 2)
            for (size_t i = 0; i < listed[q].size(); ++i) {
                b1re[listed[q][i] / N][listed[q][i] % N] = found[q][i].re;
                b1im[listed[q][i] / N][listed[q][i] % N] = found[q][i].im;
            }
    for (int q = 0; q < planes; ++q) {
        std::vector<uint32_t>& undecided = P.undecided[jobs[q].p];
        const size_t middle = undecided.size();
        undecided.insert(undecided.end(), ties[q].begin(), ties[q].end());
        std::inplace_merge(undecided.begin(), undecided.begin() + std::ptrdiff_t(middle), undecided.end());
    }
    return true;
}

bool FftEngine::Run::red_with_green(PlaneFacts& P) {
    const double f = e.plan_.error_factor();
    std::vector<double> pair_weighted[2] = {std::vector<double>(N), std::vector<double>(N)};
    std::vector<double> pair_total[2] = {std::vector<double>(N), std::vector<double>(N)};
    std::vector<RowLimits> pair_limits[2] = {std::vector<RowLimits>(N), std::vector<RowLimits>(N)};
    bool ok = plane_pair_transform(P.x[0], P.x[1], b1re, b1im,
                                   [&] { return row_sums(b1re, b1im, 2, pair_weighted, pair_total); });
    const double frobenius = std::sqrt(PlaneSums::up(P.sums[0].sq + P.sums[1].sq));
    const double l1 = P.m[0].total + P.m[1].total;
    const double e_own = unpairing_error(transform_error(f, N, frobenius), l1);
    const double e_m = columns_error(f, N, frobenius, l1);
    for (int q = 0; ok && q < 2; ++q) {
        for (uint32_t u = 0; u < N; ++u) pair_limits[q][u] = row_limits(pair_weighted[q][u], pair_total[q][u], e_m, N);
        ok = add_ramp_limits(pair_limits[q]);
    }
    const TransformError t{e_own, -1, -1};
    const PlaneJob jobs[2] = {{0, P.def[0], P.m[0], t, pair_limits[0]}, {1, P.def[1], P.m[1], t, pair_limits[1]}};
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
    for (int q = 0; q < 2; ++q) P.undecided[q] = collect_marks(q);
    ok = ok && both_parts_at_outputs(P, jobs, 2);
    return ok;
}

bool FftEngine::Run::blue_by_half(PlaneFacts& P) {
    // Its u part bounded like red's and green's; the rows -u of its
    // spectrum mirrored from the rows u as they come.
    const double f = e.plan_.error_factor();
    std::vector<double> weighted(N), total(N);
    std::vector<RowLimits> limits(N);
    bool ok = half_transform(P.x[2], b1re, b1im, weighted, total);
    const double frobenius = std::sqrt(PlaneSums::up(P.sums[2].sq));
    const double e_half = half_transform_error(f, N, frobenius);
    const double e_m = 2 * columns_error(f, N / 2, frobenius, P.m[2].total);
    for (uint32_t u = 0; u < N; ++u) limits[u] = row_limits(weighted[u], total[u], e_m, N);
    ok = ok && add_ramp_limits(limits);
    const TransformError t{e_half, -1, -1};
    const PlaneJob job{2, P.def[2], P.m[2], t, limits};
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
    return ok && both_parts_at_outputs(P, &job, 1);
}

bool FftEngine::Run::plane_with_ramp(PlaneFacts& P, int p) {
    const double f = e.plan_.error_factor(), delta = e.delta_;
    // The power of two 2^k >= N scales j x (exactly) to x's own size, so
    // that F[x] does not carry the error of a partner N times larger.
    int k = 0;
    while ((1u << k) < N) ++k;
    const double down = std::ldexp(1.0, -k), up = std::ldexp(1.0, k);
    // X = X1 + i delta v B: the second sum rounds once more, within the
    // margin's allowance for the estimate's sums.
    auto add_v_part = [&](uint32_t u, uint32_t v, Cx B, double& re, double& im) {
        const double V = v;
        re = b1re[u][v] - delta * (V * B.im);
        im = b1im[u][v] + delta * (V * B.re);
        b1re[u][v] = re;
        b1im[u][v] = im;
    };
    std::vector<double> weighted(N), total(N);
    std::vector<RowLimits> limits(N);
    const PlaneSums& sums = P.sums[p];
    const PlaneMoments& m = P.m[p];
    std::vector<uint32_t>& undecided = P.undecided[p];
    const long double frobenius2 = sums.sq + sums.j2sq * (long double)down * down;
    const double l1 = m.total + m.j1 * down;
    if (!pair_transform(P.x[p], down, b1re, b1im, [&] { return row_sums(b1re, b1im, 1, &weighted, &total); }))
        return false;
    const double frobenius = std::sqrt(PlaneSums::up(frobenius2));
    const double e_own = unpairing_error(transform_error(f, N, frobenius), l1);
    const double e_m = columns_error(f, N, frobenius, l1);
    for (uint32_t u = 0; u < N; ++u) limits[u] = row_limits(weighted[u], total[u], e_m, N);
    const TransformError first{e_own, e_own * up, -1};
    TransformError last = first;
    const PlaneJob job{p, P.def[p], m, first, limits};
    bool ok = every_output(
        &job, 1,
        [&](uint32_t u, uint32_t ub, unsigned) {
            if (u == ub)
                first_estimates_own_mirror(b1re[u], b1im[u], int(N), double(u), delta, up);
            else
                first_estimates(b1re[u], b1im[u], b1re[ub], b1im[ub], int(N), double(u), double(ub), delta, up);
        },
        [&](int, int, uint32_t u, unsigned, double*& re, double*& im) {
            re = b1re[u];
            im = b1im[u];
        });
    if (!ok) return false;
    undecided = collect_marks();
    const Correction how = correction_for(undecided);
    if (how == Correction::at_outputs) {
        ++report.corrected;
        const double e_v = ramp_error(first_estimate_error(m, first, delta, N), m.total, N, e.ramp_sum_);
        last = {e_own, e_own * up, e_v};
        ok = ramp_outputs(p, undecided, P.def[p], m, last, limits, add_v_part);
        if (ok) undecided = collect_marks();
    } else if (how == Correction::by_transform) {
        ++report.corrected;
        ok = make_second_buffer();
        const uint8_t* const* x = P.x[p];
        ok = ok && filled_transform(
                       [&](uint32_t j, double* __restrict re, double* __restrict im) {
                           const uint8_t* s = x[j];
                           for (uint32_t c = 0; c < N; ++c) {
                               re[c] = double(c) * double(s[c]);
                               im[c] = 0.0;
                           }
                       },
                       b2re, b2im);
        const double e_c = unpairing_error(transform_error(f, N, std::sqrt(PlaneSums::up(sums.c2sq))), m.c1);
        last = {e_own, e_own * up, e_c};
        ok = ok && listed_outputs(p, undecided, P.def[p], m, last, limits,
                                  [&](uint32_t u, uint32_t v, double& re, double& im) {
                                      // c x is real: no unpairing
                                      add_v_part(u, v, Cx{b2re[u][v], b2im[u][v]}, re, im);
                                  });
        if (ok) undecided = collect_marks();
    }
    if (ok && !undecided.empty() && !modes.flag_all) {
        ok = with_exact_angles(p, undecided, P.rowsums[p], P.def[p], m, last, limits,
                               [&](uint32_t u, uint32_t v, double& re, double& im) {
                                   re = b1re[u][v];
                                   im = b1im[u][v];
                               });
        if (ok) undecided = collect_marks();
    }
    return ok;
}

bool FftEngine::run(Dft& dft, WorkerPool& team) {
    const uint32_t N = n_;
    FftTestModes ordinary;
    FftTestModes* hook = fft_test_modes();
    FftTestModes& modes = hook ? *hook : ordinary;
    FftEngineReport& report = dft.fft_report;
    report = FftEngineReport();
    for (int p = 0; p < 3; ++p) {
        modes.fallback_at[p].clear();
        const size_t keep = modes.keep_estimates ? size_t(N) * N : 0;
        modes.estimate_re[p].assign(keep, 0.0);
        modes.estimate_im[p].assign(keep, 0.0);
        modes.bound[p].assign(keep, 0.0);
    }

    PlaneFacts P{{dft.image->red, dft.image->green, dft.image->blue}, {}, {}, {}, {}, {}, {}};
    if (!sum_planes(P.x, N, team, dft.cancel, P.sums, P.rowsums)) return false;
    for (int p = 0; p < 3; ++p) {
        P.m[p] = P.sums[p].moments();
        P.def.emplace_back(P.m[p], N, delta_);
    }

    // Red with green as one transform red + i green: their u part bounded
    // from the rows' limits (ramp_limit) at first, both parts computed at
    // the outputs that this leaves undecided. Each plane with its own ramp
    // only where tests ask for it, and for the correction of every output
    // by transform.
    const bool pair_planes =
        modes.pairing == FftPairing::planes ||
        (modes.pairing == FftPairing::automatic && modes.corrections != FftCorrections::always);
    const double per_transform = 2 * kFftUnits * double(N) * double(N) * std::log2(double(N) + 1);
    Run run(*this, dft, team, modes, (pair_planes ? 1.5 : 3) * per_transform + 3 * kCombineUnits * double(N) * N);
    bool ok = run.touch(run.b1re, run.b1im);
    if (pair_planes) {
        ok = ok && run.red_with_green(P) && run.blue_by_half(P);
    } else {
        // The blue plane goes last, so that its estimates stay in spec_re/spec_im.
        for (int p = 0; ok && p < 3; ++p) ok = run.plane_with_ramp(P, p);
    }
    if (!ok) return false;

    // What is still undecided, by the definition.
    for (int p = 0; p < 3; ++p) {
        report.fallbacks += P.undecided[p].size();
        modes.fallback_at[p] = std::move(P.undecided[p]);
    }
    for (double b : run.largest) report.largest_bound = std::max(report.largest_bound, b);
    ProgressMeter tail(dft.progress, 0.95, 1.0, double(report.fallbacks) + 1);
    return fallback_by_definition({P.x, run.outputs, modes.fallback_at, N, dft.spec_re, dft.spec_im, scratch_.get(),
                                   thread_doubles_, P.columns},
                                  team, dft.cancel, tail);
}

namespace {

// The fft engine transforms both ways at once, in dft2: no column spectra.
bool no_column_pass(Dft&, EnginePlan&) { return true; }
bool row_pass(Dft& dft, EnginePlan& plan) { return plan.fft().run(dft, plan.team()); }
// The output rows are made already; a stop is heard until the planes are
// written from them.
bool finish(Dft& dft, EnginePlan& plan) { return !dft.stop_requested() && dft.planes_from_output_rows(plan.team()); }

}  // namespace

const EngineOps kFftOps = {"fft", false, no_column_pass, row_pass, finish, true};
