// The fft engine's run. Per picture five complex 2-D transforms, each
// columns then rows through one fft::Plan, on strips of `strip_` sequences
// that the threads share:
//   red + i green, j red + i c red, j green + i c green, blue + i j blue, c blue,
// (j the row, c the column of a sample), so that every plane's F[x],
// F[j x] and F[c x] come out of them (error_bounds.h). Two complex N x N
// buffers hold them: spec_re/spec_im, which the Dft has anyway, and one
// more. Each plane's estimates are decided as soon as its transforms are
// done, so only the magnitude images stay between the planes.
#include "fft_engine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dft.h"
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

// Exact integer sums of one plane, kept in long double (64-bit mantissa) and
// rounded up on the way to double.
struct PlaneSums {
    long double total = 0, j1 = 0, c1 = 0, j2 = 0, c2 = 0, jc = 0;
    long double sq = 0, j2sq = 0, c2sq = 0;  // sum x^2, sum j^2 x^2, sum c^2 x^2

    PlaneSums(const uint8_t* const* x, uint32_t n) {
        for (uint32_t j = 0; j < n; ++j) {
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
    static double up(long double v) { return double(v) * (1 + 1e-15); }
    PlaneMoments moments() const { return {up(total), up(j1), up(c1), up(j2), up(c2), up(jc)}; }
};

// Work units of the progress fraction.
constexpr double kCombineUnits = 8.0;  // a row of estimates and decisions, per output
constexpr double kFftUnits = 4.0;      // per output and factor of two of the side

}  // namespace
}  // namespace fft_engine

using namespace fft_engine;

namespace {

// Strip of sequences per FFT call: wide enough for the vector units and to
// stream whole cache lines, narrow enough that a strip stays in cache.
uint32_t strip_width(uint32_t) { return 8; }

}  // namespace

FftEngine::FftEngine(uint32_t n, unsigned threads)
    : n_(n), threads_(threads ? threads : 1), plan_(n), strip_(strip_width(n)) {
    thread_doubles_ = 2 * size_t(n) * strip_ + plan_.scratch_doubles(strip_) + 8 * size_t(n);
    scratch_.reset(new double[thread_doubles_ * threads_]);
    delta_ = ((kTwoPiHi - kAngleFactor) + kTwoPiLo) / double(n);
}

FftEngine::~FftEngine() = default;

size_t FftEngine::working_bytes(uint32_t n, unsigned threads) {
    const fft::Plan probe(1);
    const size_t strip = strip_width(n);
    const size_t per_thread = 2 * size_t(n) * strip + 4 * size_t(n) * strip + 8 * size_t(n);
    return 16 * size_t(n) * n + 8 * per_thread * (threads ? threads : 1);
}

// One run: the state of the passes over the two buffers.
struct FftEngine::Run {
    FftEngine& e;
    Dft& dft;
    WorkerPool& team;
    const uint32_t N;
    double** b1re;  // spec_re, spec_im
    double** b1im;
    double** b2re = nullptr;
    double** b2im = nullptr;
    ProgressMeter meter;
    FftEngineReport& report;
    std::vector<std::vector<uint32_t>> flagged;  // [worker * 3 + plane]
    std::vector<double> largest;                 // [worker]

    Run(FftEngine& e_, Dft& d, WorkerPool& t, double total_units)
        : e(e_), dft(d), team(t), N(e_.n_), b1re(d.spec_re), b1im(d.spec_im),
          meter(d.progress, 0.0, 0.95, total_units), report(d.fft_report),
          flagged(size_t(t.size()) * 3), largest(t.size(), 0.0) {
        allocate_matrix(b2re, int(N), int(N));
        allocate_matrix(b2im, int(N), int(N));
    }
    ~Run() {
        release_matrix(b2re, int(N));
        release_matrix(b2im, int(N));
    }

    double* thread_scratch(unsigned w) const { return e.scratch_.get() + e.thread_doubles_ * w; }

    // A 2-D transform into (re, im): fill(c0, width, sr, si) writes element
    // j of column c0 + i at sr[j * width + i], the input by columns.
    template <class Fill>
    bool transform(const Fill& fill, double** re, double** im) {
        const uint32_t S = e.strip_;
        const size_t strips = (N + S - 1) / S;
        const double units = kFftUnits * double(N) * S * std::log2(double(N) + 1);
        bool ok = team.run(strips, dft.cancel, [&](size_t i, unsigned w) {
            const uint32_t c0 = uint32_t(i) * S, width = std::min(S, N - c0);
            double* sr = thread_scratch(w);
            double* si = sr + size_t(N) * S;
            fill(c0, width, sr, si);
            e.plan_.columns(sr, si, width, 0, width, si + size_t(N) * S);
            for (uint32_t j = 0; j < N; ++j) {
                std::copy_n(sr + size_t(j) * width, width, re[j] + c0);
                std::copy_n(si + size_t(j) * width, width, im[j] + c0);
            }
            meter.add(units);
        });
        ok = ok && team.run(strips, dft.cancel, [&](size_t i, unsigned w) {
            const uint32_t u0 = uint32_t(i) * S, width = std::min(S, N - u0);
            double* sr = thread_scratch(w);
            double* si = sr + size_t(N) * S;
            for (uint32_t t = 0; t < N; ++t)
                for (uint32_t x = 0; x < width; ++x) {
                    sr[size_t(t) * width + x] = re[u0 + x][t];
                    si[size_t(t) * width + x] = im[u0 + x][t];
                }
            e.plan_.columns(sr, si, width, 0, width, si + size_t(N) * S);
            for (uint32_t t = 0; t < N; ++t)
                for (uint32_t x = 0; x < width; ++x) {
                    re[u0 + x][t] = sr[size_t(t) * width + x];
                    im[u0 + x][t] = si[size_t(t) * width + x];
                }
            meter.add(units);
        });
        return ok;
    }

    // Estimates, bounds and decisions of plane p (0 red, 1 green, 2 blue)
    // from the buffers as the plane's transforms left them. Item i takes
    // rows i and N - i, whose values pair up; blue's estimates go to b1.
    bool decide_plane(int p, const PlaneMoments& m, const TransformError& t) {
        int** mag = p == 0 ? dft.mag_r : p == 1 ? dft.mag_g : dft.mag_b;
        const bool keep = report.keep_estimates, all = report.flag_all;
        const double delta = e.delta_;
        return team.run(N / 2 + 1, dft.cancel, [&](size_t item, unsigned w) {
            const uint32_t rows[2] = {uint32_t(item), (N - uint32_t(item)) % N};
            const int count = rows[0] == rows[1] ? 1 : 2;
            double* est = thread_scratch(w);  // [row][re/im][v]
            std::vector<uint32_t>& marks = flagged[size_t(w) * 3 + p];
            double& top = largest[w];
            for (int r = 0; r < count; ++r) {
                const uint32_t u = rows[r], ubar = (N - u) % N;
                for (uint32_t v = 0; v < N; ++v) {
                    const uint32_t vbar = (N - v) % N;
                    const Cx P1{b1re[u][v], b1im[u][v]}, Q1{b1re[ubar][vbar], b1im[ubar][vbar]};
                    const Cx P2{b2re[u][v], b2im[u][v]}, Q2{b2re[ubar][vbar], b2im[ubar][vbar]};
                    Cx F, A, B;
                    if (p == 0) {
                        F = real_part_of(P1, Q1);
                        A = real_part_of(P2, Q2);
                        B = imaginary_part_of(P2, Q2);
                    } else if (p == 1) {
                        F = imaginary_part_of(P1, Q1);
                        A = real_part_of(P2, Q2);
                        B = imaginary_part_of(P2, Q2);
                    } else {
                        F = real_part_of(P1, Q1);
                        A = imaginary_part_of(P1, Q1);
                        B = P2;
                    }
                    const double U = double(u), V = double(v);
                    const double tre = U * A.re + V * B.re, tim = U * A.im + V * B.im;
                    const double xre = F.re - delta * tim, xim = F.im + delta * tre;
                    const double magnitude = std::sqrt(xre * xre + xim * xim);
                    const double bound = definition_error(m, N, u, v) + estimate_error(m, t, delta, u, v);
                    const int byte = all ? -1 : decide(magnitude, margin(magnitude, 0, bound), N);
                    top = std::max(top, bound);
                    if (byte < 0) {
                        marks.push_back(u * N + v);
                        mag[u][v] = 0;
                    } else {
                        mag[u][v] = byte;
                    }
                    if (keep) {
                        report.estimate_re[p][size_t(u) * N + v] = xre;
                        report.estimate_im[p][size_t(u) * N + v] = xim;
                        report.bound[p][size_t(u) * N + v] = bound;
                    }
                    if (p == 2) {
                        est[(2 * r) * N + v] = xre;
                        est[(2 * r + 1) * N + v] = xim;
                    }
                }
            }
            if (p == 2) {
                for (int r = 0; r < count; ++r) {
                    std::copy_n(est + (2 * r) * N, N, b1re[rows[r]]);
                    std::copy_n(est + (2 * r + 1) * N, N, b1im[rows[r]]);
                }
            }
            meter.add(kCombineUnits * double(N) * count);
        });
    }
};

bool FftEngine::run(Dft& dft, WorkerPool& team) {
    const uint32_t N = n_;
    uint8_t** x[3] = {dft.image->red, dft.image->green, dft.image->blue};
    FftEngineReport& report = dft.fft_report;
    report.fallbacks = 0;
    report.largest_bound = 0;
    for (int p = 0; p < 3; ++p) {
        report.fallback_at[p].clear();
        const size_t keep = report.keep_estimates ? size_t(N) * N : 0;
        report.estimate_re[p].assign(keep, 0.0);
        report.estimate_im[p].assign(keep, 0.0);
        report.bound[p].assign(keep, 0.0);
    }

    const PlaneSums sums[3] = {PlaneSums(x[0], N), PlaneSums(x[1], N), PlaneSums(x[2], N)};
    PlaneMoments m[3];
    for (int p = 0; p < 3; ++p) m[p] = sums[p].moments();

    const double per_transform = 2 * kFftUnits * double(N) * double(N) * std::log2(double(N) + 1);
    Run run(*this, dft, team, 5 * per_transform + 3 * kCombineUnits * double(N) * N);
    const double f = plan_.error_factor();
    auto E = [&](long double frob2, double l1) {
        return unpairing_error(transform_error(f, N, std::sqrt(PlaneSums::up(frob2))), l1);
    };

    // Red and green: red + i green, then each plane's j x + i c x.
    bool ok = run.transform(
        [&](uint32_t c0, uint32_t w, double* sr, double* si) {
            for (uint32_t j = 0; j < N; ++j)
                for (uint32_t i = 0; i < w; ++i) {
                    sr[j * w + i] = x[0][j][c0 + i];
                    si[j * w + i] = x[1][j][c0 + i];
                }
        },
        run.b1re, run.b1im);
    const double e_pair = E(sums[0].sq + sums[1].sq, m[0].total + m[1].total);
    for (int p = 0; ok && p < 2; ++p) {
        ok = run.transform(
            [&](uint32_t c0, uint32_t w, double* sr, double* si) {
                for (uint32_t j = 0; j < N; ++j)
                    for (uint32_t i = 0; i < w; ++i) {
                        const double v = x[p][j][c0 + i];
                        sr[j * w + i] = double(j) * v;
                        si[j * w + i] = double(c0 + i) * v;
                    }
            },
            run.b2re, run.b2im);
        const double e_corr = E(sums[p].j2sq + sums[p].c2sq, m[p].j1 + m[p].c1);
        ok = ok && run.decide_plane(p, m[p], {e_pair, e_corr, e_corr});
    }
    // Blue: blue + i j blue, then c blue alone.
    ok = ok && run.transform(
                   [&](uint32_t c0, uint32_t w, double* sr, double* si) {
                       for (uint32_t j = 0; j < N; ++j)
                           for (uint32_t i = 0; i < w; ++i) {
                               const double v = x[2][j][c0 + i];
                               sr[j * w + i] = v;
                               si[j * w + i] = double(j) * v;
                           }
                   },
                   run.b1re, run.b1im);
    ok = ok && run.transform(
                   [&](uint32_t c0, uint32_t w, double* sr, double* si) {
                       for (uint32_t j = 0; j < N; ++j)
                           for (uint32_t i = 0; i < w; ++i) {
                               sr[j * w + i] = double(c0 + i) * double(x[2][j][c0 + i]);
                               si[j * w + i] = 0.0;
                           }
                   },
                   run.b2re, run.b2im);
    if (ok) {
        const double e_own = E(sums[2].sq + sums[2].j2sq, m[2].total + m[2].j1);
        const double e_c = E(sums[2].c2sq, m[2].c1);
        ok = run.decide_plane(2, m[2], {e_own, e_own, e_c});
    }
    if (!ok) return false;

    // The undecided outputs, by the definition.
    for (int p = 0; p < 3; ++p) {
        std::vector<uint32_t>& all = report.fallback_at[p];
        for (unsigned w = 0; w < team.size(); ++w) {
            const std::vector<uint32_t>& mine = run.flagged[size_t(w) * 3 + p];
            all.insert(all.end(), mine.begin(), mine.end());
        }
        std::sort(all.begin(), all.end());
        report.fallbacks += all.size();
    }
    for (double b : run.largest) report.largest_bound = std::max(report.largest_bound, b);
    int** mags[3] = {dft.mag_r, dft.mag_g, dft.mag_b};
    ProgressMeter tail(dft.progress, 0.95, 1.0, double(report.fallbacks) + 1);
    return fallback_by_definition({x, mags, report.fallback_at, N, dft.spec_re, dft.spec_im, scratch_.get(),
                                   thread_doubles_},
                                  team, dft.cancel, tail);
}
