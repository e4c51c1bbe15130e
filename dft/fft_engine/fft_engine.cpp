// The fft engine's run: complex 2-D transforms, each columns then rows
// through one fft::Plan, on strips of `strip_` sequences that the threads
// share, of (j the row, c the column of a sample)
//   red + i green                         always
//   j red + i c red, j green + i c green  for a plane with many undecided outputs
//   blue + i j blue                       always
//   c blue                                if blue has many undecided outputs
// so that every plane's F[x], F[j x] and F[c x] come out of them
// (error_bounds.h). Each plane is first decided with the correction terms
// that have not been computed bounded instead. Where that leaves a few
// outputs undecided (up to N log2 N / 2), their correction terms come from
// the plane's own spectrum at those outputs alone, 2N steps each (the ramp
// weights); where it leaves many, in more than a few rows, from the 2-D
// transforms above; a row of fallback costs N^2 steps, a transform about
// N^2 log N. Two complex N x N block buffers hold the transforms, in place:
// spec_re/spec_im, which the Dft has anyway, and one more (which also
// holds the gathered columns for the correction at outputs); the planes
// are done one after the other, so only the magnitude images and the
// undecided outputs' places stay between them.
#include "fft_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dft.h"
#include "engine_plan.h"
#include "error_bounds.h"
#include "fallback.h"
#include "matrix.h"
#include "worker_pool.h"

namespace fft_engine {
namespace {

struct Cx {
    double re, im;
};

// y = a + i b with a and b real: F[a](k) and F[b](k) from P = Y(k) and
// Q = Y(-k): (P + conj Q) / 2 and (P - conj Q) / 2i.
inline Cx real_part_of(Cx P, Cx Q) { return {(P.re + Q.re) * 0.5, (P.im - Q.im) * 0.5}; }
inline Cx imaginary_part_of(Cx P, Cx Q) { return {(P.im + Q.im) * 0.5, -(P.re - Q.re) * 0.5}; }

// One line (a row or a column) of the spectrum of the real input p (0: the
// real part of a pair, 1: its imaginary part) from the pair's transform: P
// the line, Q the mirrored line, read at (N - t) mod N.
inline void unpair_line(int p, const double* pr, const double* pi, const double* qr, const double* qi, uint32_t N,
                        double* __restrict re, double* __restrict im) {
    for (uint32_t t = 0; t < N; ++t) {
        const uint32_t tb = t ? N - t : 0;
        const Cx F = p == 0 ? real_part_of({pr[t], pi[t]}, {qr[tb], qi[tb]})
                            : imaginary_part_of({pr[t], pi[t]}, {qr[tb], qi[tb]});
        re[t] = F.re;
        im[t] = F.im;
    }
}

// Integer sums of one plane: exact per row in 64 bits, then summed in long
// double (exact to 2^64 where it has a 64-bit mantissa) and rounded up on the
// way to double by far more than N roundings of a double could lose.
struct PlaneSums {
    long double total = 0, j1 = 0, c1 = 0, j2 = 0, c2 = 0, jc = 0;
    long double sq = 0, j2sq = 0, c2sq = 0;  // sum x^2, sum j^2 x^2, sum c^2 x^2

    PlaneSums() = default;
    // Rows [first, end) of the plane.
    PlaneSums(const uint8_t* const* x, uint32_t n, uint32_t first, uint32_t end) {
        for (uint32_t j = first; j < end; ++j) {
            uint64_t s0 = 0, s1 = 0, s2 = 0, q0 = 0, q2 = 0;  // within a row all fit in 64 bits
            for (uint32_t c = 0; c < n; ++c) {
                const uint64_t v = x[j][c], cc = uint64_t(c) * c;
                s0 += v;
                s1 += c * v;
                s2 += cc * v;
                q0 += v * v;
                q2 += cc * v * v;
            }
            const long double J = j, JJ = J * J;
            total += s0;
            j1 += J * s0;
            c1 += s1;
            j2 += JJ * s0;
            c2 += s2;
            jc += J * s1;
            sq += q0;
            j2sq += JJ * q0;
            c2sq += q2;
        }
    }
    void add(const PlaneSums& o) {
        total += o.total;
        j1 += o.j1;
        c1 += o.c1;
        j2 += o.j2;
        c2 += o.c2;
        jc += o.jc;
        sq += o.sq;
        j2sq += o.j2sq;
        c2sq += o.c2sq;
    }
    static double up(long double v) { return double(v) * (1 + 1e-9); }
    PlaneMoments moments() const { return {up(total), up(j1), up(c1), up(j2), up(c2), up(jc)}; }
};

// sum_t (fr + i fi)[t] (wr + i wi)[t] over t < n, in four lanes (any order
// of the sum meets the bound of ramp_error).
typedef double Lanes __attribute__((vector_size(16)));
inline Lanes lanes_at(const double* p) {
    Lanes l;
    std::memcpy(&l, p, sizeof l);
    return l;
}
inline Cx ramp_dot(const double* fr, const double* fi, const double* wr, const double* wi, uint32_t n) {
    Lanes ar0 = {0, 0}, ar1 = {0, 0}, ai0 = {0, 0}, ai1 = {0, 0};
    uint32_t t = 0;
    for (; t + 4 <= n; t += 4) {
        const Lanes a0 = lanes_at(fr + t), b0 = lanes_at(fi + t), c0 = lanes_at(wr + t), d0 = lanes_at(wi + t);
        const Lanes a1 = lanes_at(fr + t + 2), b1 = lanes_at(fi + t + 2), c1 = lanes_at(wr + t + 2),
                    d1 = lanes_at(wi + t + 2);
        ar0 += a0 * c0 - b0 * d0;
        ai0 += a0 * d0 + b0 * c0;
        ar1 += a1 * c1 - b1 * d1;
        ai1 += a1 * d1 + b1 * c1;
    }
    for (; t < n; ++t) {
        ar0[0] += fr[t] * wr[t] - fi[t] * wi[t];
        ai0[0] += fr[t] * wi[t] + fi[t] * wr[t];
    }
    return {(ar0[0] + ar0[1]) + (ar1[0] + ar1[1]), (ai0[0] + ai0[1]) + (ai1[0] + ai1[1])};
}

// Work units of the progress fraction.
constexpr double kCombineUnits = 8.0;  // a row of estimates and decisions, per output
constexpr double kFftUnits = 4.0;      // per output and factor of two of the side

}  // namespace
}  // namespace fft_engine

using namespace fft_engine;

namespace {


}  // namespace

FftEngine::FftEngine(uint32_t n, unsigned threads)
    : n_(n), threads_(threads ? threads : 1), plan_(n), strip_(plan_.strip_width()) {
    // The transforms' strips, the decisions' four rows, the fallback's rows:
    // one after the other, in the same scratch.
    thread_doubles_ = std::max({plan_.scratch_doubles(strip_), 4 * size_t(n),
                                fallback_scratch_doubles(n)});
    scratch_.reset(new double[thread_doubles_ * threads_]);
    delta_ = ((kTwoPiHi - kAngleFactor) + kTwoPiLo) / double(n);
    // w_m = -1/2 + (i/2) cot(pi m / N), see ramp_weight_im.
    ramp_re_.reset(new double[2 * size_t(n)]);
    ramp_im_.reset(new double[2 * size_t(n)]);
    long double sum = 0;
    for (size_t s = 0; s < 2 * size_t(n); ++s) {
        const uint32_t k = uint32_t((2 * size_t(n) - s) % n);
        const double wr = k == 0 ? 0.5 * (double(n) - 1) : -0.5, wi = k == 0 ? 0.0 : ramp_weight_im(n, k);
        ramp_re_[s] = wr;
        ramp_im_[s] = wi;
        if (s < n) sum += std::sqrt((long double)wr * wr + (long double)wi * wi);
    }
    ramp_sum_ = double(sum) * (1 + 1e-9);
}

FftEngine::~FftEngine() = default;

size_t FftEngine::peak_bytes(uint32_t n, unsigned threads, bool every_output_undecided) {
    const fft::Plan plan(n);
    const size_t N = n, S = plan.strip_width(), T = threads ? threads : 1;
    const size_t per_thread = std::max({plan.scratch_doubles(S), 4 * N, fallback_scratch_doubles(n)});
    const size_t tables = 8 * (2 + 2 + 3 + 2) * N + 8 * N / 2;  // row tables of every matrix
    return 45 * N * N + 16 * N + tables + 8 * per_thread * T + (every_output_undecided ? 20 * N * N : 0);
}

// One run: the state of the passes over the two buffers.
struct FftEngine::Run {
    FftEngine& e;
    Dft& dft;
    WorkerPool& team;
    const uint32_t N;
    double** b1re;  // spec_re, spec_im (block matrices, see Dft)
    double** b1im;
    double** b2re = nullptr;
    double** b2im = nullptr;
    ProgressMeter meter;
    FftEngineReport& report;
    std::vector<std::vector<uint32_t>> marks;  // [worker]: outputs left undecided by a pass
    std::vector<double> largest;               // [worker]

    Run(FftEngine& e_, Dft& d, WorkerPool& t, double total_units)
        : e(e_), dft(d), team(t), N(e_.n_), b1re(d.spec_re), b1im(d.spec_im),
          meter(d.progress, 0.0, 0.95, total_units), report(d.fft_report), marks(t.size()),
          largest(t.size(), 0.0) {
        allocate_block_matrix(b2re, int(N), int(N));
        try {
            allocate_block_matrix(b2im, int(N), int(N));
        } catch (...) {
            release_block_matrix(b2re);  // no destructor runs for a constructor that throws
            throw;
        }
    }
    ~Run() {
        release_block_matrix(b2re);
        release_block_matrix(b2im);
    }

    double* thread_scratch(unsigned w) const { return e.scratch_.get() + e.thread_doubles_ * w; }

    // A 2-D transform in place in (re, im), block matrices (rows of one
    // array): fill(j, re_row, im_row) writes row j of the input; then
    // columns() over every column and rows() over every row, in strips that
    // the threads share, with no copies.
    template <class Fill>
    bool transform(const Fill& fill, double** re, double** im) {
        const uint32_t S = e.strip_;
        const size_t strips = (N + S - 1) / S;
        const double units = kFftUnits * double(N) * S * std::log2(double(N) + 1);
        bool ok = team.run(strips, dft.cancel, [&](size_t i, unsigned) {
            const uint32_t j0 = uint32_t(i) * S, j1 = std::min(N, j0 + S);
            for (uint32_t j = j0; j < j1; ++j) fill(j, re[j], im[j]);
        });
        ok = ok && team.run(strips, dft.cancel, [&](size_t i, unsigned w) {
            const uint32_t c0 = uint32_t(i) * S, c1 = std::min(N, c0 + S);
            e.plan_.columns(re[0], im[0], N, c0, c1, thread_scratch(w));
            meter.add(units);
        });
        ok = ok && team.run(strips, dft.cancel, [&](size_t i, unsigned w) {
            const uint32_t u0 = uint32_t(i) * S, u1 = std::min(N, u0 + S);
            e.plan_.rows(re[0], im[0], N, u0, u1, thread_scratch(w));
            meter.add(units);
        });
        return ok;
    }

    // One output's estimate and bound: its byte into the magnitude image, or
    // its place into the worker's marks.
    void settle(int p, unsigned w, uint32_t u, uint32_t v, double xre, double xim, double bound, int** mag) {
        const double magnitude = std::sqrt(xre * xre + xim * xim);
        const int byte = decide(magnitude, margin(magnitude, 0, bound), N);
        largest[w] = std::max(largest[w], bound);
        if (byte < 0) {
            marks[w].push_back(u * N + v);
            mag[u][v] = 0;
        } else {
            mag[u][v] = byte;
        }
        if (report.keep_estimates) {
            report.estimate_re[p][size_t(u) * N + v] = xre;
            report.estimate_im[p][size_t(u) * N + v] = xim;
            report.bound[p][size_t(u) * N + v] = bound;
        }
    }

    // The marks of all workers, ascending.
    std::vector<uint32_t> collect_marks() {
        std::vector<uint32_t> all;
        for (std::vector<uint32_t>& m : marks) {
            all.insert(all.end(), m.begin(), m.end());
            m.clear();
        }
        std::sort(all.begin(), all.end());
        return all;
    }

    // Every output of a plane, item i taking rows i and N - i, whose values
    // pair up: est(u, ubar, xre, xim) gives row u's estimates. Most outputs
    // are far below N, decided in a loop that vectorises.
    template <class RowEstimate>
    bool every_output(int p, const DefinitionBound& def, const PlaneMoments& m, const TransformError& t,
                      const RowEstimate& est) {
        int** mag = p == 0 ? dft.mag_r : p == 1 ? dft.mag_g : dft.mag_b;
        const bool mark = report.flag_all || report.corrections == FftCorrections::always;
        const double limit = double(N), inv_n = 1 / limit;
        return team.run(N / 2 + 1, dft.cancel, [&](size_t item, unsigned w) {
            const uint32_t rows[2] = {uint32_t(item), (N - uint32_t(item)) % N};
            const int count = rows[0] == rows[1] ? 1 : 2;
            double* __restrict xre = thread_scratch(w);
            double* __restrict xim = xre + N;
            double* __restrict code = xim + N;
            for (int r = 0; r < count; ++r) {
                const uint32_t u = rows[r];
                est(u, (N - u) % N, xre, xim);
                if (m.total == 0) {
                    // A plane of zeros: its spectrum is zero, not the rounding
                    // noise of the plane it was paired with.
                    std::fill_n(xre, N, 0.0);
                    std::fill_n(xim, N, 0.0);
                }
                if (dft.spectrum_rows) dft.spectrum_rows(p, u, 0, N, xre, xim);
                const RowBound bound(def, m, t, e.delta_, u);
                largest[w] = std::max(largest[w], bound(N - 1));
                int* __restrict out = mag[u];
                // decide() in a loop that vectorises, all in doubles: k =
                // floor(hi / N) from the nearest integer to hi (1/N) (adding
                // and taking away 2^52; hi / N <= (T + margin) / N < 256 N is
                // far below 2^52), within one of it, settled by exact
                // products (k N < 2^53) as there. Undecided outputs: -1.
                const int n = int(N);  // a local: the stores could alias a member
                const Poly b = bound.p;
                for (int v = 0; v < n; ++v) {  // signed: its conversion to double vectorises
                    const double magnitude = std::sqrt(xre[v] * xre[v] + xim[v] * xim[v]);
                    const double room = margin(magnitude, 0, b(double(v)));
                    const double hi = magnitude + room, lo = magnitude - room;
                    double k = (hi * inv_n + 0x1p52) - 0x1p52;
                    k = k * limit > hi ? k - 1 : k;
                    k = (k + 1) * limit <= hi ? k + 1 : k;
                    code[v] = ((k == 0) | (k * limit < lo)) ? k : -1.0;
                }
                for (int v = 0; v < n; ++v) out[v] = int(code[v]);
                if (mark) std::fill_n(out, N, -1);
                for (uint32_t v = 0; v < N; ++v)
                    if (out[v] < 0) {
                        out[v] = 0;
                        marks[w].push_back(u * N + v);
                    }
                if (report.keep_estimates) {
                    for (uint32_t v = 0; v < N; ++v) {
                        report.estimate_re[p][size_t(u) * N + v] = xre[v];
                        report.estimate_im[p][size_t(u) * N + v] = xim[v];
                        report.bound[p][size_t(u) * N + v] = bound(v);
                    }
                }
            }
            meter.add(kCombineUnits * double(N) * count);
        });
    }

    // The outputs `at` of a plane again, with a finer estimate.
    template <class Estimate>
    bool listed_outputs(int p, const std::vector<uint32_t>& at, const DefinitionBound& def, const PlaneMoments& m,
                        const TransformError& t, const Estimate& est) {
        int** mag = p == 0 ? dft.mag_r : p == 1 ? dft.mag_g : dft.mag_b;
        constexpr size_t kPerItem = 1024;
        return team.run((at.size() + kPerItem - 1) / kPerItem, dft.cancel, [&](size_t item, unsigned w) {
            const size_t end = std::min(at.size(), (item + 1) * kPerItem);
            for (size_t i = item * kPerItem; i < end; ++i) {
                const uint32_t u = at[i] / N, v = at[i] % N;
                double xre, xim;
                est(u, v, (N - u) % N, (N - v) % N, xre, xim);
                settle(p, w, u, v, xre, xim, def(u, v) + estimate_error(m, t, e.delta_, u, v), mag);
            }
        });
    }

    // The outputs `at` of plane p again, each with the correction terms
    // computed from the plane's estimates by the ramp weights
    // (error_bounds.h): F[j x](u, v) along column v (if with_a), F[c x](u, v)
    // along row u. spectrum(u, v) gives the plane's estimate of F,
    // column(v, re, im) all of column v of it, finish(u, v, A, C, re, im) the
    // output's corrected estimate.
    template <class Column, class Spectrum, class Finish>
    bool ramp_outputs(int p, const std::vector<uint32_t>& at, bool with_a, const DefinitionBound& def,
                      const PlaneMoments& m, const TransformError& t, const Column& column, const Spectrum& spectrum,
                      const Finish& finish) {
        int** mag = p == 0 ? dft.mag_r : p == 1 ? dft.mag_g : dft.mag_b;
        const double *wr = e.ramp_re_.get(), *wi = e.ramp_im_.get();
        // Groups of outputs that share a row (of `at`, ascending) or a column.
        auto groups = [&](const std::vector<uint64_t>& keys) {
            std::vector<size_t> starts;
            for (size_t i = 0; i < keys.size(); ++i)
                if (i == 0 || keys[i] >> 32 != keys[i - 1] >> 32) starts.push_back(i);
            starts.push_back(keys.size());
            return starts;
        };
        // F[j x] at every output, a column at a time; key: v << 32 | index in `at`.
        std::vector<Cx> a(at.size(), Cx{0, 0});
        bool ok = true;
        if (with_a) {
            std::vector<uint64_t> by_column(at.size());
            for (size_t i = 0; i < at.size(); ++i) by_column[i] = uint64_t(at[i] % N) << 32 | i;
            std::sort(by_column.begin(), by_column.end());
            const std::vector<size_t> starts = groups(by_column);
            ok = team.run(starts.size() - 1, dft.cancel, [&](size_t item, unsigned w) {
                double* cr = thread_scratch(w);
                double* ci = cr + N;
                const uint32_t v = uint32_t(by_column[starts[item]] >> 32);
                column(v, cr, ci);
                for (size_t i = starts[item]; i < starts[item + 1]; ++i) {
                    const size_t k = size_t(by_column[i] & 0xffffffffu);
                    const uint32_t u = at[k] / N;
                    a[k] = ramp_dot(cr, ci, wr + N - u, wi + N - u, N);
                }
            });
        }
        // F[c x] a row at a time, and the outputs settled.
        std::vector<uint64_t> by_row(at.size());
        for (size_t i = 0; i < at.size(); ++i) by_row[i] = uint64_t(at[i] / N) << 32 | i;
        const std::vector<size_t> starts = groups(by_row);
        return ok && team.run(starts.size() - 1, dft.cancel, [&](size_t item, unsigned w) {
            double* rr = thread_scratch(w);
            double* ri = rr + N;
            const uint32_t u = uint32_t(by_row[starts[item]] >> 32);
            for (uint32_t c = 0; c < N; ++c) {
                const Cx F = spectrum(u, c);
                rr[c] = F.re;
                ri[c] = F.im;
            }
            for (size_t i = starts[item]; i < starts[item + 1]; ++i) {
                const size_t k = size_t(by_row[i] & 0xffffffffu);
                const uint32_t v = at[k] % N;
                const Cx C = ramp_dot(rr, ri, wr + N - v, wi + N - v, N);
                double xre, xim;
                finish(u, v, a[k], C, xre, xim);
                settle(p, w, u, v, xre, xim, def(u, v) + estimate_error(m, t, e.delta_, u, v), mag);
            }
        });
    }

    // How a plane's undecided outputs are best settled: by the definition
    // alone (a row of it costs about N^2 steps), with the correction terms
    // at each output (2N steps each, after the gathering of its column) or
    // with them from 2-D transforms (about N^2 log2 N steps).
    enum class Correction { none, at_outputs, by_transform };
    Correction correction_for(const std::vector<uint32_t>& at) const {
        if (at.empty() || report.flag_all || report.corrections == FftCorrections::never) return Correction::none;
        if (report.corrections == FftCorrections::always) return Correction::by_transform;
        const double log_n = std::log2(double(N));
        if (double(at.size()) <= double(N) * log_n / 2) return Correction::at_outputs;
        size_t rows = 0;
        for (size_t i = 0; i < at.size(); ++i)
            if (i == 0 || at[i] / N != at[i - 1] / N) ++rows;
        return double(rows) > 2 * log_n ? Correction::by_transform : Correction::none;
    }
};

bool FftEngine::run(Dft& dft, WorkerPool& team) {
    const uint32_t N = n_;
    uint8_t** x[3] = {dft.image->red, dft.image->green, dft.image->blue};
    FftEngineReport& report = dft.fft_report;
    report.fallbacks = 0;
    report.largest_bound = 0;
    report.corrected = 0;
    for (int p = 0; p < 3; ++p) {
        report.fallback_at[p].clear();
        const size_t keep = report.keep_estimates ? size_t(N) * N : 0;
        report.estimate_re[p].assign(keep, 0.0);
        report.estimate_im[p].assign(keep, 0.0);
        report.bound[p].assign(keep, 0.0);
    }

    // The planes' sums in bands of rows on the team, added in band order.
    PlaneSums sums[3];
    {
        constexpr uint32_t kBand = 64;
        const size_t bands = (N + kBand - 1) / kBand;
        std::vector<PlaneSums> part(3 * bands);
        team.run(part.size(), nullptr, [&](size_t i, unsigned) {
            const uint32_t j0 = uint32_t(i % bands) * kBand;
            part[i] = PlaneSums(x[i / bands], N, j0, std::min(N, j0 + kBand));
        });
        for (size_t i = 0; i < part.size(); ++i) sums[i / bands].add(part[i]);
    }
    PlaneMoments m[3];
    for (int p = 0; p < 3; ++p) m[p] = sums[p].moments();
    const DefinitionBound def[3] = {{m[0], N}, {m[1], N}, {m[2], N}};

    const double per_transform = 2 * kFftUnits * double(N) * double(N) * std::log2(double(N) + 1);
    Run run(*this, dft, team, 2 * per_transform + 3 * kCombineUnits * double(N) * N);
    const double f = plan_.error_factor(), delta = delta_;
    auto E = [&](long double frob2, double l1) {
        return unpairing_error(transform_error(f, N, std::sqrt(PlaneSums::up(frob2))), l1);
    };
    double** b1re = run.b1re;
    double** b1im = run.b1im;
    double** b2re = run.b2re;
    double** b2im = run.b2im;
    auto at = [](double** re, double** im, uint32_t u, uint32_t v) { return Cx{re[u][v], im[u][v]}; };

    // Red and green from red + i green, each corrected where worth it.
    bool ok = run.transform(
        [&](uint32_t j, double* __restrict re, double* __restrict im) {
            const uint8_t *r = x[0][j], *g = x[1][j];
            for (uint32_t c = 0; c < N; ++c) {
                re[c] = r[c];
                im[c] = g[c];
            }
        },
        b1re, b1im);
    const double e_pair = E(sums[0].sq + sums[1].sq, m[0].total + m[1].total);
    std::vector<uint32_t> undecided[3];
    auto own = [&](int p, uint32_t u, uint32_t v, uint32_t ub, uint32_t vb) {
        return p == 0 ? real_part_of(at(b1re, b1im, u, v), at(b1re, b1im, ub, vb))
                      : imaginary_part_of(at(b1re, b1im, u, v), at(b1re, b1im, ub, vb));
    };
    using Correction = FftEngine::Run::Correction;
    Correction how[3] = {Correction::none, Correction::none, Correction::none};
    for (int p = 0; ok && p < 2; ++p) {
        ok = run.every_output(p, def[p], m[p], {e_pair, -1, -1},
                              [&](uint32_t u, uint32_t ub, double* __restrict re, double* __restrict im) {
                                  unpair_line(p, b1re[u], b1im[u], b1re[ub], b1im[ub], N, re, im);
                              });
        undecided[p] = run.collect_marks();
        how[p] = run.correction_for(undecided[p]);
    }
    // Corrections at outputs: first F[c x] alone, from the rows (cheap), the
    // F[j x] part bounded; F[j x] too (from the columns) only where that
    // leaves outputs undecided.
    for (int p = 0; ok && p < 2; ++p) {
        if (how[p] != Correction::at_outputs) continue;
        const double e_ramp = ramp_error(e_pair, m[p].total, N, ramp_sum_);
        auto spectrum = [&](uint32_t u, uint32_t v) { return own(p, u, v, (N - u) % N, (N - v) % N); };
        ok = run.ramp_outputs(p, undecided[p], false, def[p], m[p], {e_pair, -1, e_ramp},
                              [](uint32_t, double*, double*) {}, spectrum,
                              [&](uint32_t u, uint32_t v, Cx, Cx B, double& re, double& im) {
                                  const Cx F = spectrum(u, v);
                                  const double V = v;
                                  re = F.re - delta * (V * B.im);
                                  im = F.im + delta * (V * B.re);
                              });
        undecided[p] = run.collect_marks();
    }
    // The planes corrected at their outputs: the columns of red + i green
    // that they need (v and -v of each), gathered into the rows of the
    // second buffer, free until a correction by transform, so that each
    // column is read in one streak. column_of[v]: its row there.
    std::vector<uint32_t> column_of(N, N);
    if (ok && (how[0] == Correction::at_outputs || how[1] == Correction::at_outputs)) {
        std::vector<uint32_t> columns;
        for (int p = 0; p < 2; ++p)
            if (how[p] == Correction::at_outputs)
                for (uint32_t i : undecided[p]) {
                    const uint32_t v = i % N;
                    for (uint32_t c : {v, (N - v) % N})
                        if (column_of[c] == N) {
                            column_of[c] = uint32_t(columns.size());
                            columns.push_back(c);
                        }
                }
        // In column order, so that a tile's reads run along its rows.
        std::sort(columns.begin(), columns.end());
        for (size_t k = 0; k < columns.size(); ++k) column_of[columns[k]] = uint32_t(k);
        constexpr uint32_t kTile = 32;
        ok = team.run((N + kTile - 1) / kTile, dft.cancel, [&](size_t item, unsigned) {
            const uint32_t u0 = uint32_t(item) * kTile, u1 = std::min(N, u0 + kTile);
            for (size_t k = 0; k < columns.size(); ++k) {
                double* __restrict dr = b2re[k];
                double* __restrict di = b2im[k];
                const uint32_t c = columns[k];
                for (uint32_t u = u0; u < u1; ++u) {
                    dr[u] = b1re[u][c];
                    di[u] = b1im[u][c];
                }
            }
        });
    }
    for (int pass = 0; pass < 2; ++pass)
    for (int p = 0; ok && p < 2; ++p) {
        // Corrections at outputs first: those by transform overwrite the gathered columns.
        if (how[p] != (pass == 0 ? Correction::at_outputs : Correction::by_transform)) continue;
        ++report.corrected;
        if (how[p] == Correction::at_outputs) {
            const double e_ramp = ramp_error(e_pair, m[p].total, N, ramp_sum_);
            auto spectrum = [&](uint32_t u, uint32_t v) { return own(p, u, v, (N - u) % N, (N - v) % N); };
            auto column = [&](uint32_t v, double* __restrict re, double* __restrict im) {
                const uint32_t a = column_of[v], b = column_of[(N - v) % N];
                unpair_line(p, b2re[a], b2im[a], b2re[b], b2im[b], N, re, im);
            };
            ok = run.ramp_outputs(p, undecided[p], true, def[p], m[p], {e_pair, e_ramp, e_ramp}, column, spectrum,
                                  [&](uint32_t u, uint32_t v, Cx A, Cx B, double& re, double& im) {
                                      const Cx F = spectrum(u, v);
                                      const double U = u, V = v;
                                      const double tre = U * A.re + V * B.re, tim = U * A.im + V * B.im;
                                      re = F.re - delta * tim;
                                      im = F.im + delta * tre;
                                  });
            undecided[p] = run.collect_marks();
            continue;
        }
        ok = run.transform(
            [&](uint32_t j, double* __restrict re, double* __restrict im) {
                for (uint32_t c = 0; c < N; ++c) {
                    const double s = x[p][j][c];
                    re[c] = double(j) * s;
                    im[c] = double(c) * s;
                }
            },
            b2re, b2im);
        const double e_corr = E(sums[p].j2sq + sums[p].c2sq, m[p].j1 + m[p].c1);
        ok = ok && run.listed_outputs(p, undecided[p], def[p], m[p], {e_pair, e_corr, e_corr},
                                      [&](uint32_t u, uint32_t v, uint32_t ub, uint32_t vb, double& re, double& im) {
                                          const Cx F = own(p, u, v, ub, vb);
                                          const Cx P = at(b2re, b2im, u, v), Q = at(b2re, b2im, ub, vb);
                                          const Cx A = real_part_of(P, Q), B = imaginary_part_of(P, Q);
                                          const double U = u, V = v;
                                          const double tre = U * A.re + V * B.re, tim = U * A.im + V * B.im;
                                          re = F.re - delta * tim;
                                          im = F.im + delta * tre;
                                      });
        undecided[p] = run.collect_marks();
    }

    // Blue from blue + i 2^-k j blue, its estimates with the u part of the
    // correction going to spec_re/spec_im; the v part where worth it. The
    // power of two 2^k >= N scales j blue (exactly) to blue's own size, so
    // that blue's F[x] does not carry the error of a partner N times larger.
    int k = 0;
    while ((1u << k) < N) ++k;
    const double down = std::ldexp(1.0, -k), up = std::ldexp(1.0, k);
    ok = ok && run.transform(
                   [&](uint32_t j, double* __restrict re, double* __restrict im) {
                       const uint8_t* b = x[2][j];
                       for (uint32_t c = 0; c < N; ++c) {
                           const double s = b[c];
                           re[c] = s;
                           im[c] = (double(j) * s) * down;
                       }
                   },
                   b2re, b2im);
    const double e_own = E(sums[2].sq + sums[2].j2sq * down * down, m[2].total + m[2].j1 * down);
    ok = ok && run.every_output(2, def[2], m[2], {e_own, e_own * up, -1},
                                [&](uint32_t u, uint32_t ub, double* __restrict re, double* __restrict im) {
                                    const double *pr = b2re[u], *pi = b2im[u], *qr = b2re[ub], *qi = b2im[ub];
                                    const double U = u;
                                    for (uint32_t v = 0; v < N; ++v) {
                                        const uint32_t vb = v ? N - v : 0;
                                        const Cx P{pr[v], pi[v]}, Q{qr[vb], qi[vb]};
                                        const Cx F = real_part_of(P, Q), a = imaginary_part_of(P, Q);
                                        const Cx A{a.re * up, a.im * up};  // exact
                                        re[v] = F.re - delta * (U * A.im);
                                        im[v] = F.im + delta * (U * A.re);
                                    }
                                    std::copy_n(re, N, b1re[u]);
                                    std::copy_n(im, N, b1im[u]);
                                });
    if (ok) undecided[2] = run.collect_marks();
    how[2] = ok ? run.correction_for(undecided[2]) : Correction::none;
    // X = (F + i delta u A) + i delta v B: the second sum rounds once more,
    // within the margin's allowance for the estimate's sums.
    auto add_v_part = [&](uint32_t u, uint32_t v, Cx B, double& re, double& im) {
        const double V = v;
        re = b1re[u][v] - delta * (V * B.im);
        im = b1im[u][v] + delta * (V * B.re);
        b1re[u][v] = re;
        b1im[u][v] = im;
    };
    if (how[2] == Correction::at_outputs) {
        ++report.corrected;
        const double e_own_c = ramp_error(e_own, m[2].total, N, ramp_sum_);
        auto spectrum = [&](uint32_t u, uint32_t v) {
            return real_part_of(at(b2re, b2im, u, v), at(b2re, b2im, (N - u) % N, (N - v) % N));
        };
        // F[c x] from blue's own estimates.
        ok = run.ramp_outputs(2, undecided[2], false, def[2], m[2], {e_own, e_own * up, e_own_c},
                              [](uint32_t, double*, double*) {}, spectrum,
                              [&](uint32_t u, uint32_t v, Cx, Cx B, double& re, double& im) {
                                  add_v_part(u, v, B, re, im);
                              });
        if (ok) undecided[2] = run.collect_marks();
    } else if (how[2] == Correction::by_transform) {
        ++report.corrected;
        ok = run.transform(
            [&](uint32_t j, double* __restrict re, double* __restrict im) {
                const uint8_t* b = x[2][j];
                for (uint32_t c = 0; c < N; ++c) {
                    re[c] = double(c) * double(b[c]);
                    im[c] = 0.0;
                }
            },
            b2re, b2im);
        const double e_c = E(sums[2].c2sq, m[2].c1);
        ok = ok && run.listed_outputs(2, undecided[2], def[2], m[2], {e_own, e_own * up, e_c},
                                      [&](uint32_t u, uint32_t v, uint32_t, uint32_t, double& re, double& im) {
                                          // c blue is real: no unpairing
                                          add_v_part(u, v, at(b2re, b2im, u, v), re, im);
                                      });
        if (ok) undecided[2] = run.collect_marks();
    }
    if (!ok) return false;

    // What is still undecided, by the definition.
    for (int p = 0; p < 3; ++p) {
        report.fallbacks += undecided[p].size();
        report.fallback_at[p] = std::move(undecided[p]);
    }
    for (double b : run.largest) report.largest_bound = std::max(report.largest_bound, b);
    int** mags[3] = {dft.mag_r, dft.mag_g, dft.mag_b};
    ProgressMeter tail(dft.progress, 0.95, 1.0, double(report.fallbacks) + 1);
    return fallback_by_definition({x, mags, report.fallback_at, N, dft.spec_re, dft.spec_im, scratch_.get(),
                                   thread_doubles_},
                                  team, dft.cancel, tail);
}

namespace {

// The fft engine transforms both ways at once, in dft2: no column spectra.
bool no_column_pass(Dft&, EnginePlan&) { return true; }
bool row_pass(Dft& dft, EnginePlan& plan) { return plan.fft().run(dft, plan.team()); }
void finish(Dft& dft, EnginePlan& plan) { dft.finish_on(plan.team()); }

}  // namespace

const EngineOps kFftOps = {"fft", false, no_column_pass, row_pass, finish};
