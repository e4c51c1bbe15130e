// Each plane paired with its ramp, for tests only (FftRunModes::plane_pass;
// built into kelvane_fft_engine_testing, which no program links): plane x
// with 2^-k j x (j the sample's row) as one transform gives F[j x] with
// F[x], for the first estimates X1 = F[x] + i delta u F[j x], with the v
// part computed at the outputs or, when they are many, from a transform of
// c x in a second buffer. Every correction computed (FftCorrections::always)
// takes this pass.
#include <algorithm>
#include <cmath>

#include "engine_run.h"
#include "matrix.h"

using namespace fft_engine;

namespace {

// A second complex buffer of N x N, released with its scope.
struct SecondBuffer {
    double** re = nullptr;
    double** im = nullptr;
    explicit SecondBuffer(uint32_t n) {
        allocate_block_matrix(re, int(n), int(n));
        try {
            allocate_block_matrix(im, int(n), int(n));
        } catch (...) {
            release_block_matrix(re);
            throw;
        }
    }
    ~SecondBuffer() {
        release_block_matrix(re);
        release_block_matrix(im);
    }
    SecondBuffer(const SecondBuffer&) = delete;
    SecondBuffer& operator=(const SecondBuffer&) = delete;
};

}  // namespace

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
    // x + i (j x) 2^-k, written out first (the products are exact).
    const uint8_t* const* x = P.x[p];
    if (!filled_transform(
            [&](uint32_t j, double* __restrict re, double* __restrict im) {
                const uint8_t* s = x[j];
                const double row = double(j);
                for (uint32_t c = 0; c < N; ++c) {
                    re[c] = double(s[c]);
                    im[c] = (double(s[c]) * row) * down;
                }
            },
            b1re, b1im, [&] { return row_sums(b1re, b1im, 1, &weighted, &total); }))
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
        // The second buffer (16 N^2 bytes), for c x.
        SecondBuffer second(N);
        double** b2re = second.re;
        double** b2im = second.im;
        ok = touch(b2re, b2im);
        const uint8_t* const* x = P.x[p];
        ok = ok && filled_transform(
                       [&](uint32_t j, double* __restrict re, double* __restrict im) {
                           const uint8_t* s = x[j];
                           for (uint32_t c = 0; c < N; ++c) {
                               re[c] = double(c) * double(s[c]);
                               im[c] = 0.0;
                           }
                       },
                       b2re, b2im, [] { return true; });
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

// Rows written in strips that the threads share, then the transform of
// what they hold.
bool FftEngine::Run::filled_transform(const std::function<void(uint32_t, double*, double*)>& fill, double** re,
                                      double** im, const std::function<bool()>& between_passes) {
    const uint32_t S = e.strip_;
    return team.run((N + S - 1) / S, dft.cancel,
                    [&](size_t i, unsigned) {
                        const uint32_t j0 = uint32_t(i) * S, j1 = std::min(N, j0 + S);
                        for (uint32_t j = j0; j < j1; ++j) fill(j, re[j], im[j]);
                    }) &&
           transform(
               [&](uint32_t c0, uint32_t c1, double* scratch) { e.plan_.columns(re[0], im[0], N, c0, c1, scratch); },
               re, im, between_passes, N, N);
}

// The outputs `at` (ascending) of plane p again, each with the
// correction's v part F[c x](u, v) computed from the first estimates
// along its row u in spec_re/spec_im by the ramp weights
// (error_bounds.h); finish(u, v, C, re, im) gives the output's new
// estimate (and may write it back: a row's sums are all taken first).
bool FftEngine::Run::ramp_outputs(int p, const std::vector<uint32_t>& at, const DefinitionBound& def,
                                  const PlaneMoments& m, const TransformError& t, const std::vector<RowLimits>& limits,
                                  const Finish& finish) {
    const OutputPlane& mag = image_of(p);
    const double *wr = e.ramp_re_.get(), *wi = e.ramp_im_.get();
    const std::vector<size_t> starts = row_starts(at);
    std::vector<Cx> c(at.size());
    return team.run(starts.size() - 1, dft.cancel, [&](size_t item, unsigned w) {
        const uint32_t u = at[starts[item]] / N;
        for (size_t i = starts[item]; i < starts[item + 1]; ++i) {
            const uint32_t v = at[i] % N;
            c[i] = ramp_dot(b1re[u], b1im[u], wr + N - v, wi + N - v, N);
        }
        const RowBound bound(def, m, t, e.delta_, u, limits[u]);
        for (size_t i = starts[item]; i < starts[item + 1]; ++i) {
            const uint32_t v = at[i] % N;
            double xre, xim;
            finish(u, v, c[i], xre, xim);
            settle(p, w, u, v, xre, xim, bound(v), mag);
        }
    });
}

// How a plane's undecided outputs are best settled: by the definition
// alone (a row of it costs about N^2 steps), with the correction's v
// part at each output (2N steps each) or from a transform of c x (about
// N^2 log2 N steps).
FftEngine::Run::Correction FftEngine::Run::correction_for(const std::vector<uint32_t>& at) const {
    if (at.empty() || modes.flag_all || modes.corrections == FftCorrections::never) return Correction::none;
    if (modes.corrections == FftCorrections::always) return Correction::by_transform;
    const double log_n = std::log2(double(N));
    if (double(at.size()) <= double(N) * log_n / 2) return Correction::at_outputs;
    const double rows = double(row_starts(at).size() - 1);
    return rows > 2 * log_n ? Correction::by_transform : Correction::none;
}
