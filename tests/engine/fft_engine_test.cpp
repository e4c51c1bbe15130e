// The fft engine (its FFT plans have tests of their own): the angles and
// ramp weights within their budgets, every output's estimate within its bound
// of the definition's value, the same bytes as the exact engine on pictures
// made to put values on or next to the multiples of N, and the fallback
// taken where those pictures need it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "centring.h"
#include "dft.h"
#include "plane_columns.h"
#include "plane_sums.h"
#include "correctly_rounded_trig.h"
#include "error_bounds.h"
#include "test_hooks.h"
#include "test_support.h"
#include "worker_pool.h"
#include "angle_deviation.h"

namespace {

// ---- the angles ---------------------------------------------------------

// The kernels' angles against the bound on their rounding that the
// fallback's candidates are tried with once more: over every angle of
// several sides, and of every even side up to 130 (sides that are not
// powers of two round the division too).
TEST(AngleDeviation, BoundsEveryAngle) {
    double worst = 0;
    for (uint32_t n : kTrigCheckSides) worst = std::max(worst, largest_angle_deviation_ratio(n));
    for (uint32_t n = 2; n <= 130; n += 2) worst = std::max(worst, largest_angle_deviation_ratio(n));
    std::printf("angles: largest |a_hat - a| over its bound %.9g\n", worst);
    EXPECT_LE(worst, 1.0);
    EXPECT_GT(worst, 0.3);  // the bound is close, not merely safe
}

// The a priori ||d(u)||_2 of the first bound's angle term (FirstRowBound)
// against every row's deviations |a_hat - a| in long double, as above.
TEST(AngleDeviation, WorstNormBoundsEveryRow) {
    double worst = 0;
    for (uint32_t n : kTrigCheckSides) {
        if (n > 2048) continue;
        for (uint32_t u = 1; u < n; ++u) {
            long double squares = 0;
            for (uint32_t j = 0; j < n; ++j) {
                const long double a = (long double)kAngleFactor * j * u / n;
                const long double d = fabsl(dft_angle(j, u, n) - a) + ldexpl(a, -62);
                squares += d * d;
            }
            const double ratio = double(sqrtl(squares)) / fft_engine::worst_angle_norm(n, u);
            ASSERT_LE(ratio, 1.0) << n << " " << u;
            worst = std::max(worst, ratio);
        }
    }
    std::printf("angles: largest ||d(u)||_2 over its a priori bound %.3g\n", worst);
}

// The ramp weights of the correction at single outputs: within their
// table's budget of (1/2) cot(pi k / N) computed another way, as
// (1/2) tan(pi / 2 - pi k / N) with the angle reduced in integers, relative
// to |w_k| = 1 / (2 sin(pi k / N)).
TEST(RampWeights, WithinTheirTableBudget) {
    const long double pi = 3.141592653589793238462643383279502884L;
    double worst = 0;
    for (uint32_t n : {2u, 6u, 130u, 526u, 1018u, 4096u, 16384u})
        for (uint32_t k = 1; k < n; ++k) {
            const long double other = 0.5L * tanl(pi * (long double)(int64_t(n) - 2 * int64_t(k)) / (2.0L * n));
            const long double size = 0.5L / sinl(pi * (long double)k / n);
            worst = std::max(worst, double(fabsl((long double)fft_engine::ramp_weight_im(n, k) - other) / size));
        }
    std::printf("ramp weights: largest relative error %.3g, budget %.3g\n", worst, fft_engine::kRampTableError);
    EXPECT_LE(worst, fft_engine::kRampTableError);
}

// The first bound's parts output by output (FirstRowBound): the left-out
// ramp term sum_j j y_j omega^(j u) of a sequence y, computed in long double
// from y itself, against |w_u| |F(0)| + W max_(u' != 0) |F(u')| (F the DFT of
// y, W = sum |w_m| as the engine's table gives it), for the a part along a
// column and for the b part (times v) along a row. The sequences: a noisy
// real one, and complex ones whose spectrum has the phases of conj(w_(u0 -
// u')), where the triangle inequality behind the bound is an equality but
// for the term at u' = 0, so that 1 % less fails.
TEST(FirstRowBound, BoundsTheLeftOutTermsAtEveryOutput) {
    using C = std::complex<long double>;
    const long double pi = 3.141592653589793238462643383279502884L;
    double closest = 0;
    for (uint32_t n : {2u, 8u, 30u, 64u, 130u, 526u}) {
        std::vector<C> w(n);  // the exact ramp weights
        w[0] = 0.5L * ((long double)n - 1);
        long double W = w[0].real();
        for (uint32_t m = 1; m < n; ++m) {
            w[m] = C(-0.5L, 0.5L * cosl(pi * m / n) / sinl(pi * m / n));
            W += std::abs(w[m]);
        }
        std::vector<double> weight(n);  // >= |w_m|, as the engine's table
        double w_sum = 0;
        for (uint32_t m = 0; m < n; ++m) {
            weight[m] = fft_engine::ramp_weight_modulus(n, m);
            w_sum += weight[m];
        }
        w_sum *= 1 + 1e-9;
        ASSERT_GE((long double)w_sum, W);
        auto omega = [&](int64_t k) {
            const long double a = -2 * pi * (long double)(((k % n) + n) % n) / n;
            return C(cosl(a), sinl(a));
        };
        std::mt19937 random(n);
        std::vector<std::vector<C>> cases;
        std::vector<C> noise(n);
        for (C& y : noise) y = C(random() % 256, 0);
        cases.push_back(noise);
        for (uint32_t u0 : {n / 2, n / 3 + 1}) {
            if (u0 >= n) continue;
            std::vector<C> F(n), y(n, C(0, 0));
            for (uint32_t u = 0; u < n; ++u)
                F[u] = 100.0L * std::conj(w[(u0 - u + n) % n]) / std::abs(w[(u0 - u + n) % n]);
            for (uint32_t j = 0; j < n; ++j)
                for (uint32_t u = 0; u < n; ++u) y[j] += F[u] * std::conj(omega(int64_t(j) * u)) / (long double)n;
            cases.push_back(y);
        }
        for (const std::vector<C>& y : cases) {
            std::vector<C> F(n, C(0, 0)), A(n, C(0, 0));
            for (uint32_t u = 0; u < n; ++u)
                for (uint32_t j = 0; j < n; ++j) {
                    F[u] += y[j] * omega(int64_t(j) * u);
                    A[u] += (long double)j * y[j] * omega(int64_t(j) * u);
                }
            long double most = 0;
            for (uint32_t u = 1; u < n; ++u) most = std::max(most, std::abs(F[u]));
            const double zero = double(std::abs(F[0])) * (1 + 1e-15), peak = double(most) * (1 + 1e-15);
            for (uint32_t u = 0; u < n; ++u) {
                // The a part alone (delta u = 1), then the b part alone at v = u.
                const fft_engine::FirstRowBound a{{0, 0, 0}, 1, 1e308, weight[u], w_sum, 0, 0, 0, 0, 0, 0, 0};
                const fft_engine::FirstRowBound b{{0, 0, 0}, 0, 0, 0, w_sum, 1, 1e308, zero, w_sum * peak, 0, 0, 0};
                const long double exact = std::abs(A[u]);
                const double bound_a = a(u, zero, peak, 0, weight[u]), bound_b = b(u, 0, 0, 0, weight[u]);
                EXPECT_LE(exact, bound_a) << n << " " << u;
                EXPECT_LE(exact * u, bound_b) << n << " " << u;
                closest = std::max(closest, double(exact / bound_a));
            }
        }
    }
    std::printf("first bound's left-out terms: closest %.6f of the bound\n", closest);
    EXPECT_GT(closest, 0.99);
}

// The angle part of the column pass's errors through the whole row pass,
// A(u, v) = sum_j (exp(-i a_hat_j) - exp(-i a_j)) sum_c x[j][c] exp(-i C c v / N),
// in long double, against whole_angle_bound from the exact DFT's column
// energies: a noisy plane, one bright row (where A is one term and the
// bound nearest to it) and a bright row with a bright column.
TEST(WholeAngleBound, BoundsTheAnglePartAtEveryOutput) {
    using C = std::complex<long double>;
    const long double pi = 3.141592653589793238462643383279502884L;
    double closest = 0;
    for (uint32_t n : {16u, 64u, 130u}) {
        // The kernels made once a side: exp(-i C m / N) for m = c v, omega^k,
        // and exp(-i a_hat_j) - exp(-i a_j) with the squares of their bounds.
        std::vector<C> wc(size_t(n) * n), w2(n), g(size_t(n) * n);
        std::vector<double> squares(n, 0.0);
        for (uint32_t c = 0; c < n; ++c)
            for (uint32_t v = 0; v < n; ++v) wc[c * n + v] = std::polar(1.0L, -(long double)kAngleFactor * c * v / n);
        for (uint32_t k = 0; k < n; ++k) w2[k] = std::polar(1.0L, -2 * pi * (long double)k / n);
        for (uint32_t u = 0; u < n; ++u)
            for (uint32_t j = 0; j < n; ++j) {
                const double d = fft_engine::angle_deviation(j, u, n, kAngleFactor);
                squares[u] += d * d;
                g[u * n + j] = std::polar(1.0L, -(long double)dft_angle(j, u, n)) -
                               std::polar(1.0L, -(long double)kAngleFactor * j * u / n);
            }
        std::mt19937 rng(n);
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<long double> x(size_t(n) * n, 0.0L);
            long double c1 = 0;
            for (uint32_t j = 0; j < n; ++j)
                for (uint32_t c = 0; c < n; ++c) {
                    x[j * n + c] = kind == 0 ? rng() % 256 : (j == n / 3 || (kind == 2 && c == n / 5)) ? 255 : 0;
                    c1 += c * x[j * n + c];
                }
            // Row DFTs with C (yt) and with 2 pi (y).
            std::vector<C> yt(size_t(n) * n), y(size_t(n) * n);
            for (uint32_t j = 0; j < n; ++j)
                for (uint32_t v = 0; v < n; ++v) {
                    C a = 0, b = 0;
                    for (uint32_t c = 0; c < n; ++c) {
                        a += x[j * n + c] * wc[c * n + v];
                        b += x[j * n + c] * w2[(uint64_t(c) * v) % n];
                    }
                    yt[j * n + v] = a, y[j * n + v] = b;
                }
            // sum_u' |F(u', v)|^2, F(u', v) = sum_j y_j(v) omega^(j u').
            std::vector<double> energy(n);
            for (uint32_t v = 0; v < n; ++v) {
                long double e = 0;
                for (uint32_t u = 0; u < n; ++u) {
                    C F = 0;
                    for (uint32_t j = 0; j < n; ++j) F += y[j * n + v] * w2[(uint64_t(j) * u) % n];
                    e += std::norm(F);
                }
                energy[v] = double(e * (1 + 1e-15L));
            }
            const double delta = (2 * double(pi) - kAngleFactor) / n;
            for (uint32_t u = 0; u < n; ++u)
                for (uint32_t v = 0; v < n; ++v) {
                    C A = 0;
                    for (uint32_t j = 0; j < n; ++j) A += g[u * n + j] * yt[j * n + v];
                    const double bound =
                        fft_engine::whole_angle_bound(squares[u] * (1 + 1e-12), energy[v], n, delta, v, double(c1));
                    ASSERT_LE(double(std::abs(A)), bound)
                        << "n " << n << ", kind " << kind << ", (" << u << ", " << v << ")";
                    if (bound > 0) closest = std::max(closest, double(std::abs(A)) / bound);
                }
        }
    }
    std::printf("angle part through the whole row pass: at most %.3g of its bound\n", closest);
    EXPECT_GT(closest, 0.01);  // one bright row: the bound within a few factors of A
}

// The column pass's roundings, taken about the rows' means: every column's
// sums as the real kernel makes them (in double, in its order) against
// their exact values (in long double, where a sample times a kernel value
// is exact), summed over the columns, within rounding_near_means: a
// constant plane (whose partial sums are the kernel's geometric sums), a
// noisy one, and noise with bright rows and dark ones.
TEST(RoundingNearMeans, BoundsTheColumnPassRoundings) {
    double closest = 0, gain = 0;
    for (uint32_t n : {16u, 64u, 130u, 1024u}) {
        std::mt19937 rng(n);
        // At 1024 only the constant plane, in the rows where its partial
        // sums are longest.
        for (int kind = 0; kind < (n > 130 ? 1 : 3); ++kind) {
            std::vector<std::vector<uint8_t>> rows(n, std::vector<uint8_t>(n));
            for (uint32_t j = 0; j < n; ++j)
                for (uint32_t c = 0; c < n; ++c)
                    rows[j][c] = kind == 0    ? 200
                                 : kind == 1  ? uint8_t(rng())
                                 : j % 7 == 0 ? 255
                                 : j % 5 == 0 ? 0
                                              : uint8_t(rng() % 64);
            std::vector<const uint8_t*> x(n);
            for (uint32_t j = 0; j < n; ++j) x[j] = rows[j].data();
            std::vector<double> rowsum(n);
            fft_engine::PlaneSums sums(x.data(), n, 0, n, rowsum.data());
            sums.finish(rowsum.data(), n);
            const double delta = (2 * 3.141592653589793 - kAngleFactor) / n;
            const fft_engine::DefinitionBound def(sums.moments(), n, delta);
            for (uint32_t u = 1; u<n; u += n> 130 && u == 3 ? n : 1) {
                std::vector<double> c(n), s(n);
                double deviations = 0;
                for (uint32_t j = 0; j < n; ++j) {
                    trig::sin_cos(-dft_angle(j, u, n), s[j], c[j]);
                    deviations += fft_engine::angle_deviation(j, u, n, kAngleFactor);
                }
                long double errors = 0;
                for (uint32_t col = 0; col < n; ++col) {
                    double re = +0.0, im = +0.0;
                    long double er = 0, ei = 0;
                    for (uint32_t j = 0; j < n; ++j) {
                        re = re + c[j] * double(x[j][col]);
                        im = im + s[j] * double(x[j][col]);
                        er += (long double)c[j] * x[j][col];
                        ei += (long double)s[j] * x[j][col];
                    }
                    errors += std::hypot((long double)re - er, (long double)im - ei);
                }
                const double bound = def.rounding_near_means(u, n, kAngleFactor, deviations * (1 + 1e-9));
                ASSERT_GT(bound, 0.0);
                ASSERT_LE(double(errors), bound) << "n " << n << ", kind " << kind << ", u " << u;
                closest = std::max(closest, double(errors) / bound);
                if (kind == 1 && n == 130 && u == n / 2) {
                    // The plane-wide rounding term, from the two polynomials' difference.
                    const double with = def.row(u, fft_engine::kNoRowLimits, 0, bound).c0;
                    const double without = def.row(u, fft_engine::kNoRowLimits, 0).c0;
                    gain = (bound + (without - with) / (1 + 1e-12)) / bound;
                }
            }
        }
    }
    std::printf(
        "column pass roundings: at most %.3g of the bound about the rows' means; noise at 130, "
        "u = 65: %.3g times below the plane-wide one\n",
        closest, gain);
    EXPECT_GT(gain, 1.5);
}

// ---- pictures -----------------------------------------------------------

// dot, line_dot and pythagorean put whole spectra on or next to multiples
// of N, where the bounds are nearly equalities: a single dot (|X| its value
// everywhere), a row plus a dot, and rows of two samples whose values are a
// Pythagorean triple's legs (|X| the hypotenuse at every other frequency).
enum class Kind { noise, smooth, flat, checker, stripes, dots, symmetric, dot, line_dot, pythagorean };
const Kind kKinds[] = {Kind::noise, Kind::smooth,    Kind::flat, Kind::checker,  Kind::stripes,
                       Kind::dots,  Kind::symmetric, Kind::dot,  Kind::line_dot, Kind::pythagorean};
const char* name_of(Kind k) {
    static const char* names[] = {"noise", "smooth",    "flat", "checker",      "stripes",
                                  "dots",  "symmetric", "dot",  "line and dot", "pythagorean rows"};
    return names[int(k)];
}
// The kinds whose every output lies at or next to a byte's edge.
bool on_edges(Kind k) { return k == Kind::dot || k == Kind::line_dot || k == Kind::pythagorean; }

// A multiple of n up to 255 (255 itself where n is larger).
uint8_t multiple_of(int n, int at_most = 255) { return uint8_t(n <= at_most ? at_most / n * n : at_most); }

Picture picture(Kind kind, int n, uint32_t seed) {
    if (kind == Kind::noise) return noise_picture(n, seed);
    Picture p = make_picture(n, n);
    std::mt19937 rng(seed);
    const Rgb a{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}, b{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            Rgb& c = p.at(x, y);
            switch (kind) {
            case Kind::smooth: {
                const double fx = double(x) / n, fy = double(y) / n;
                c = {uint8_t(127.5 + 127.5 * std::sin(6.2831853 * fx + 1)), uint8_t(255 * fx * fy),
                     uint8_t(127.5 + 127.5 * std::cos(6.2831853 * (fx + 2 * fy)))};
                break;
            }
            case Kind::flat:
                c = a;
                break;
            case Kind::checker:
                c = (x + y) % 2 ? a : b;
                break;
            case Kind::stripes:
                c = {x % 2 ? a.r : b.r, y % 2 ? a.g : b.g, x % 2 ? a.b : b.b};
                break;
            case Kind::dots:
                c = {uint8_t(x == 0 && y == 0 ? 200 : 0), uint8_t(x == n / 2 && y == 1 ? 96 : 0),
                     uint8_t((x * 7 + y * 3) % n == 0 ? 255 : 0)};
                break;
            case Kind::symmetric: {
                const int xs = std::min(x, n - 1 - x), ys = std::min(y, n - 1 - y);
                c = {uint8_t((xs * ys * 13) % 256), uint8_t((xs + ys) * 9 % 256), uint8_t(xs == ys ? 250 : 5)};
                break;
            }
            case Kind::dot:
                c = {uint8_t(x == n / 3 && y == n / 2 ? multiple_of(n) : 0), uint8_t(x == n - 1 && y == n - 1 ? 1 : 0),
                     uint8_t(x == 1 && y == 0 ? 255 : 0)};
                break;
            case Kind::line_dot: {
                const bool dot = x == n / 2 && y == n / 2;
                c = {uint8_t(y == n / 4 ? 128
                             : dot      ? multiple_of(n)
                                        : 0),
                     uint8_t(x == n / 4 ? a.g
                             : dot      ? 77
                                        : 0),
                     uint8_t(x == y ? multiple_of(n, 200)
                             : dot  ? 255
                                    : 0)};
                break;
            }
            case Kind::pythagorean: {
                // 3, 4, 5 times 51: |X| = 255 where the two samples are
                // in quadrature; 5, 12, 13 times 19 in green.
                const bool leg1 = x == 0, leg2 = x == n / 4;
                const bool row = y % 4 == 0;
                c = {uint8_t(row && leg1   ? 153
                             : row && leg2 ? 204
                                           : 0),
                     uint8_t(y % 4 == 1 && leg1   ? 95
                             : y % 4 == 1 && leg2 ? 228
                                                  : 0),
                     uint8_t(row && leg1   ? 3 * multiple_of(n, 51)
                             : row && leg2 ? 4 * multiple_of(n, 51)
                                           : 0)};
                break;
            }
            case Kind::noise:
                break;
            }
        }
    return p;
}

// The channels rotated so that plane p of the original lands in blue.
Picture with_plane_in_blue(const Picture& in, int p) {
    Picture out = in;
    for (Rgb& c : out.pixels) {
        const uint8_t v[3] = {c.r, c.g, c.b};
        c.b = v[p];
        c.r = v[(p + 1) % 3];
        c.g = v[(p + 2) % 3];
    }
    return out;
}

struct Outcome {
    bool ok = false;
    std::vector<uint8_t> file;
    std::vector<double> re, im;  // spec_re, spec_im after the run, [u * n + v]
    FftEngineReport report;
    FftRunRecord record;  // what the fft engine's run left there
};

Outcome transform(const TempDir& dir, const Picture& p, DftEngine engine, bool flag_all = false, bool keep = false,
                  unsigned threads = 0, FftCorrections corrections = FftCorrections::as_needed,
                  FftPairing pairing = FftPairing::automatic) {
    Outcome o;
    const std::string in = dir.path("in.bmp"), out = dir.path("out.bmp");
    save_file(in, encode_bmp24(p));
    const char* filenm[2] = {in.c_str(), out.c_str()};
    Dft dft(filenm);
    if (dft.status != 0) return o;
    dft.engine = engine;
    dft.threads = threads;
    FftTestModes modes;
    modes.flag_all = flag_all;
    modes.keep_estimates = keep;
    modes.corrections = corrections;
    modes.pairing = pairing;
    if (!(engine == DftEngine::fft ? compute_in_modes(dft, modes, o.record) : dft.compute())) return o;
    const int n = p.width;
    for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
            o.re.push_back(dft.spec_re[u][v]);
            o.im.push_back(dft.spec_im[u][v]);
        }
    o.file = read_bytes(out);
    o.report = dft.fft_report;
    o.ok = true;
    return o;
}

std::vector<int> test_sides() {
    std::vector<int> sides;
    for (int n = 2; n <= 64; n += 2) sides.push_back(n);
    for (int n : {96, 128, 130, 250, 256, 526}) sides.push_back(n);
    return sides;
}

// ---- the bound ----------------------------------------------------------

// Every output of every plane: |estimate - definition| within the bound, and
// the output file the exact engine's; with the correction terms computed
// for every plane, and bounded where that suffices, with each plane paired
// with its ramp and with red and green paired, blue by half a transform.
TEST(FftEngine, EstimatesStayWithinTheirBounds) {
    double worst_of[3] = {0, 0, 0}, largest_bound = 0;
    size_t fallbacks = 0, outputs = 0;
    for (int n : test_sides()) {
        for (Kind kind : kKinds) {
            // The larger sides with fewer kinds, and fewer still in the
            // unoptimised sanitizer build.
            if (n > 64 && kind != Kind::noise && kind != Kind::smooth && kind != Kind::checker && !on_edges(kind))
                continue;
#ifndef NDEBUG
            if (n > 128 && kind != Kind::noise) continue;
#endif
            SCOPED_TRACE(std::to_string(n) + " " + name_of(kind));
            TempDir dir;
            const Picture pic = picture(kind, n, uint32_t(n * 31 + int(kind)));
            Outcome def[3];
            for (int p = 0; p < 3; ++p) {
                def[p] = transform(dir, with_plane_in_blue(pic, p), DftEngine::exact);
                ASSERT_TRUE(def[p].ok);
            }
            struct Mode {
                FftCorrections corrections;
                FftPairing pairing;
                const char* name;
            };
            for (Mode mode : {Mode{FftCorrections::always, FftPairing::ramps, "every correction computed"},
                              Mode{FftCorrections::as_needed, FftPairing::ramps, "corrections as needed"},
                              Mode{FftCorrections::as_needed, FftPairing::planes,
                                   "red and green paired, blue by half a transform"}}) {
                SCOPED_TRACE(mode.name);
                const Outcome fft = transform(dir, pic, DftEngine::fft, false, true, 0, mode.corrections, mode.pairing);
                ASSERT_TRUE(fft.ok);
                if (mode.corrections == FftCorrections::always) {
                    EXPECT_EQ(fft.report.corrected, 3);
                }
                EXPECT_EQ(fft.file, def[2].file) << "output file";
                fallbacks += fft.report.fallbacks;
                outputs += 3 * size_t(n) * n;
                largest_bound = std::max(largest_bound, fft.report.largest_bound);
                double& worst = worst_of[mode.corrections == FftCorrections::always ? 0
                                         : mode.pairing == FftPairing::ramps        ? 1
                                                                                    : 2];
                for (int p = 0; p < 3; ++p) {
                    for (size_t i = 0; i < def[p].re.size(); ++i) {
                        const double d = std::hypot(fft.record.estimate_re[p][i] - def[p].re[i],
                                                    fft.record.estimate_im[p][i] - def[p].im[i]);
                        const double ratio = d == 0 ? 0.0 : d / fft.record.bound[p][i];
                        worst = std::max(worst, ratio);
                        ASSERT_LE(ratio, 1.0) << "plane " << p << " output " << i / n << ", " << i % n << ": " << d
                                              << " against " << fft.record.bound[p][i];
                    }
                }
            }
        }
    }
    // A single dot meets the bounded correction's bound almost exactly: the
    // triangle inequality behind it is an equality there.
    std::printf(
        "fft engine: largest |estimate - definition| / bound %.3g with every correction computed, %.3g as "
        "needed, %.3g with red and green paired and blue halved; largest bound %.3g; %zu fallbacks of %zu outputs\n",
        worst_of[0], worst_of[1], worst_of[2], largest_bound, fallbacks, outputs);
}

// Each column's bounds behind the first bound (column_peaks) against the
// exact DFT of each plane in long double: |F(0, v)|, max_(u != 0) |F(u, v)|
// and sqrt(sum_u |F(u, v)|^2 / N), whatever the order of the rows (a
// flipped plane's moduli are those of F(-u, v)). With green black, red's
// pair P is its own transform, so its bounds are P's, as blue's by half a
// transform: 1 % less fails there.
TEST(FftEngine, ColumnBoundsHoldTheirColumns) {
    using C = std::complex<long double>;
    const long double pi = 3.141592653589793238462643383279502884L;
    double closest[3] = {0, 0, 0};
    for (int n : {2, 30, 50}) {
        for (bool green_black : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (green_black ? " green black" : ""));
            TempDir dir;
            Picture pic = noise_picture(n, uint32_t(n));
            if (green_black)
                for (Rgb& c : pic.pixels) c.g = 0;
            const Outcome fft =
                transform(dir, pic, DftEngine::fft, false, true, 0, FftCorrections::as_needed, FftPairing::planes);
            ASSERT_TRUE(fft.ok);
            std::vector<C> root(n);
            for (int k = 0; k < n; ++k) root[k] = C(cosl(-2 * pi * k / n), sinl(-2 * pi * k / n));
            for (int p = 0; p < 3; ++p) {
                ASSERT_EQ(fft.record.column_peak[p].size(), size_t(n));
                for (int v = 0; v < n; ++v) {
                    long double zero = 0, peak = 0, energy = 0;
                    for (int u = 0; u < n; ++u) {
                        C F = 0;
                        for (int y = 0; y < n; ++y)
                            for (int x = 0; x < n; ++x) {
                                const Rgb& c = pic.at(x, y);
                                const uint8_t sample = p == 0 ? c.r : p == 1 ? c.g : c.b;
                                F += (long double)sample * root[(y * u + x * v) % n];
                            }
                        const long double a = std::abs(F);
                        (u == 0 ? zero : peak) = std::max(u == 0 ? zero : peak, a);
                        energy += a * a;
                    }
                    const long double want[3] = {zero, peak, sqrtl(energy / n)};
                    const double got[3] = {fft.record.column_zero[p][v], fft.record.column_peak[p][v],
                                           fft.record.column_root[p][v]};
                    for (int k = 0; k < 3; ++k) {
                        ASSERT_LE(want[k], (long double)got[k]) << "plane " << p << " column " << v << " bound " << k;
                        if (want[k] > 0) closest[k] = std::max(closest[k], double(want[k] / got[k]));
                    }
                }
            }
        }
    }
    std::printf("column bounds: closest %.6f (zero), %.6f (peak), %.6f (root)\n", closest[0], closest[1], closest[2]);
    for (double c : closest) EXPECT_GT(c, 0.99);
}

// ---- pictures on and next to multiples of N -----------------------------

std::vector<uint32_t> sorted(std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Whether output i = u n + v reaches the output picture: the centring
// drops some, and the engine decides only the others.
bool kept(uint32_t i, uint32_t n) {
    const KeptColumns k = centring_keeps(int(i / n), int(n));
    return int(i % n) >= k.first && int(i % n) < k.end;
}

// The fft engine against the exact engine, with the fallbacks it must take
// (of `must`, those that reach the picture).
void expect_same_as_exact(const TempDir& dir, const Picture& pic, const std::vector<uint32_t> (&must)[3],
                          bool exactly) {
    const Outcome fft = transform(dir, pic, DftEngine::fft);
    const Outcome def = transform(dir, pic, DftEngine::exact);
    ASSERT_TRUE(fft.ok && def.ok);
    EXPECT_EQ(fft.file, def.file);
    const uint32_t n = uint32_t(pic.width);
    for (int p = 0; p < 3; ++p) {
        const std::vector<uint32_t>& got = fft.record.fallback_at[p];
        std::vector<uint32_t> want;
        for (uint32_t i : sorted(must[p]))
            if (kept(i, n)) want.push_back(i);
        if (exactly) {
            EXPECT_EQ(got, want) << "plane " << p;
        } else {
            for (uint32_t i : want)
                EXPECT_TRUE(std::binary_search(got.begin(), got.end(), i)) << "plane " << p << " output " << i;
        }
    }
}

TEST(FftEngine, UniformPlanesOfEveryValue) {
    for (int n : {2, 6, 32}) {
        for (int v = 0; v < 256; v += (n == 32 ? 17 : 1)) {
            SCOPED_TRACE("side " + std::to_string(n) + " value " + std::to_string(v));
            TempDir dir;
            const Rgb c{uint8_t(v), uint8_t(255 - v), uint8_t(v * 37)};
            // A nonzero plane's DC value is exactly v N^2, a multiple of N.
            std::vector<uint32_t> must[3];
            const uint8_t values[3] = {c.r, c.g, c.b};
            for (int p = 0; p < 3; ++p)
                if (values[p]) must[p] = {0};
            expect_same_as_exact(dir, make_picture(n, n, c), must, true);
        }
    }
}

// Checkerboards and stripes of period 2: their spectra are nonzero only
// where the definition lands within a hair of a multiple of N.
TEST(FftEngine, PeriodTwoPatterns) {
    std::mt19937 rng(11);
    for (int n : {2, 4, 10, 64, 130}) {
        for (int trial = 0; trial < 6; ++trial) {
            const uint8_t a = uint8_t(rng()), b = uint8_t(rng());
            for (int shape = 0; shape < 3; ++shape) {  // checker, vertical stripes, horizontal stripes
                SCOPED_TRACE("side " + std::to_string(n) + " shape " + std::to_string(shape) + " " + std::to_string(a) +
                             "/" + std::to_string(b));
                TempDir dir;
                Picture pic = make_picture(n, n);
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        const int parity = shape == 0 ? (x + y) % 2 : shape == 1 ? x % 2 : y % 2;
                        pic.at(x, y) = parity ? Rgb{a, b, a} : Rgb{b, a, 0};
                    }
                // Stored rows run bottom-up: picture row y is stored row n - 1 - y,
                // the same parity for even n.
                const uint32_t N = uint32_t(n), H = N / 2;
                const uint32_t half = shape == 0 ? H * N + H : shape == 1 ? H : H * N;
                std::vector<uint32_t> must[3];
                const int sum[3] = {a + b, a + b, a}, diff[3] = {a - b, b - a, a};
                for (int p = 0; p < 3; ++p) {
                    if (sum[p]) must[p].push_back(0);
                    if (diff[p]) must[p].push_back(half);
                }
                expect_same_as_exact(dir, pic, must, true);
            }
        }
    }
}

// A single dot of value d has |X| = d at every output: when N divides d,
// every output of the plane sits on a multiple of N.
TEST(FftEngine, SingleDots) {
    for (int n : {2, 4, 8, 10, 20, 40}) {
        for (int d : {1, 40, 80, 120, 200, 240, 255}) {
            SCOPED_TRACE("side " + std::to_string(n) + " dot " + std::to_string(d));
            TempDir dir;
            Picture pic = make_picture(n, n);
            pic.at(n / 3, n / 2) = {uint8_t(d), 0, uint8_t(d)};
            pic.at(0, 0).g = uint8_t(d);
            std::vector<uint32_t> must[3];
            if (d % n == 0)
                for (int p = 0; p < 3; ++p)
                    for (uint32_t i = 0; i < uint32_t(n * n); ++i) must[p].push_back(i);
            expect_same_as_exact(dir, pic, must, true);
        }
    }
}

// A search for outputs that the definition puts within the bound of a
// multiple of N, among small pictures of few values in periodic patterns;
// each found must fall back, and every picture give the exact engine's bytes.
TEST(FftEngine, PicturesFoundNearMultiples) {
    std::mt19937 rng(2024);
    int found = 0, pictures = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 2 * (1 + int(rng() % 6));  // 2 .. 12
        const int period = 1 + int(rng() % 4);
        uint8_t tile[4][4][3];
        for (auto& row : tile)
            for (auto& px : row)
                for (auto& s : px) s = rng() % 3 == 0 ? 0 : uint8_t(n * (rng() % (255 / n + 1)));
        Picture pic = make_picture(n, n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const auto& t = tile[y % period][x % period];
                pic.at(x, y) = {t[0], t[1], t[2]};
            }
        TempDir dir;
        const Outcome def = transform(dir, pic, DftEngine::exact);
        const Outcome bounds = transform(dir, pic, DftEngine::fft, false, true);
        ASSERT_TRUE(def.ok && bounds.ok);
        std::vector<uint32_t> must[3];
        for (size_t i = 0; i < def.re.size(); ++i) {
            const double r = std::sqrt(def.re[i] * def.re[i] + def.im[i] * def.im[i]);
            const double k = std::round(r / n);
            if (k >= 1 && std::fabs(r - k * n) <= bounds.record.bound[2][i] && (i % n || i / n))
                must[2].push_back(uint32_t(i));
        }
        if (must[2].empty()) continue;
        ++pictures;
        found += int(must[2].size());
        SCOPED_TRACE("trial " + std::to_string(trial) + ", side " + std::to_string(n));
        expect_same_as_exact(dir, pic, must, false);
    }
    std::printf("near multiples: %d outputs in %d pictures\n", found, pictures);
    EXPECT_GT(pictures, 20);
}

// Every output by the definition: the fallback path alone must give the
// exact engine's bytes and, for blue, its very spectrum.
TEST(FftEngine, ForcedFallbackGivesTheExactBits) {
    for (int n : {2, 4, 6, 10, 30, 64, 96}) {
        for (Kind kind : {Kind::noise, Kind::checker, Kind::symmetric}) {
            SCOPED_TRACE(std::to_string(n) + " " + name_of(kind));
            TempDir dir;
            const Picture pic = picture(kind, n, uint32_t(n + 3));
            const Outcome fft = transform(dir, pic, DftEngine::fft, true, false, 3);
            const Outcome def = transform(dir, pic, DftEngine::exact);
            ASSERT_TRUE(fft.ok && def.ok);
            EXPECT_EQ(fft.report.fallbacks, size_t(3 * n * n));
            EXPECT_EQ(fft.file, def.file);
            EXPECT_TRUE(std::equal(fft.re.begin(), fft.re.end(), def.re.begin(),
                                   [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }));
            EXPECT_TRUE(std::equal(fft.im.begin(), fft.im.end(), def.im.begin(),
                                   [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }));
        }
    }
}

// Corrections computed, bounded, or as needed: the same bytes.
TEST(FftEngine, EveryCorrectionModeGivesTheSameBytes) {
    for (Kind kind : {Kind::smooth, Kind::symmetric, Kind::noise}) {
        TempDir dir;
        const Picture pic = picture(kind, 130, 17);
        const Outcome want = transform(dir, pic, DftEngine::exact);
        for (FftCorrections mode : {FftCorrections::as_needed, FftCorrections::always, FftCorrections::never})
            for (FftPairing pairing : {FftPairing::ramps, FftPairing::planes}) {
                const Outcome got = transform(dir, pic, DftEngine::fft, false, false, 0, mode, pairing);
                ASSERT_TRUE(got.ok);
                EXPECT_EQ(got.file, want.file)
                    << name_of(kind) << ", mode " << int(mode) << ", pairing " << int(pairing);
            }
    }
}

// Thread counts change the split of the work, never the bytes.
TEST(FftEngine, EveryThreadCountGivesTheSameBytes) {
    TempDir dir;
    const Picture pic = picture(Kind::smooth, 250, 9);
    const Outcome want = transform(dir, pic, DftEngine::exact);
    for (unsigned threads : {1u, 2u, 5u, 0u}) {
        const Outcome got = transform(dir, pic, DftEngine::fft, false, false, threads);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.file, want.file) << threads << " threads";
    }
}

// A vertical line leaves every kept output of row 0 undecided, one row a
// plane: on many threads the fallback splits each row's columns among them,
// and on one it does not; the bytes are the exact engine's either way.
TEST(FftEngine, FewUndecidedRowsOnManyThreads) {
    TempDir dir;
    const int n = 512;
    Picture pic = make_picture(n, n);
    for (int y = 0; y < n; ++y) pic.at(n / 3, y) = {200, 150, 100};
    const Outcome want = transform(dir, pic, DftEngine::exact);
    for (unsigned threads : {1u, 16u}) {
        const Outcome got = transform(dir, pic, DftEngine::fft, false, false, threads);
        ASSERT_TRUE(got.ok && want.ok);
        EXPECT_GT(got.report.fallbacks, size_t(n)) << threads << " threads";
        EXPECT_EQ(got.file, want.file) << threads << " threads";
    }
}

// A dotted row (128 every 128 columns, 128 from N = 256 up so that outputs
// sit on multiples of N) leaves the same few columns undecided in most rows
// of every plane: their angles come from the table the groups share, the
// other columns' from each group's own; the bytes are the exact engine's.
TEST(FftEngine, ColumnsUndecidedInManyRowsShareTheirAngles) {
    TempDir dir;
    const int n = 256;
    Picture pic = make_picture(n, n);
    for (int x = 0; x < n; x += 16) pic.at(x, n / 2) = {128, 128, 64};
    const Outcome want = transform(dir, pic, DftEngine::exact);
    for (unsigned threads : {1u, 3u, 16u}) {
        const Outcome got = transform(dir, pic, DftEngine::fft, false, false, threads);
        ASSERT_TRUE(got.ok && want.ok);
        EXPECT_GT(got.report.fallbacks, size_t(4 * n)) << threads << " threads";
        EXPECT_EQ(got.file, want.file) << threads << " threads";
    }
}

// Lines, dotted lines and a line over stripes, on black and on a grey
// background: the fallback sums their planes' few distinct columns once
// each, skips their zero samples and values, sums a background's terms
// once for the columns it runs down, and takes their undecided outputs
// without the corrections where that costs less. Run as they come
// and with every output by the definition, at a side with a partial vector
// block of columns and one past a block of terms: the exact engine's bytes,
// and for blue its very spectrum.
TEST(FftEngine, LinesAndDotsThroughTheirFewColumns) {
    struct Shape {
        const char* name;
        bool (*on)(int x, int y, int n);
    };
    const Shape shapes[] = {
        {"horizontal line", [](int, int y, int n) { return y == n / 3; }},
        {"vertical line", [](int x, int, int n) { return x == n / 3; }},
        {"diagonal line", [](int x, int y, int) { return x == y; }},
        {"dotted row", [](int x, int y, int n) { return y == n / 2 && x % 16 == 0; }},
        {"dotted column", [](int x, int y, int n) { return x == n / 2 && y % 16 == 0; }},
        {"line over stripes", [](int x, int y, int n) { return x % 2 == 0 || y == n / 5; }},
        // Columns that are the background down to the line, the line reached
        // in falling, rising and shared rows, and a background that the
        // columns sampled for it misjudge below the middle.
        {"anti-diagonal", [](int x, int y, int n) { return x == n - 1 - y; }},
        {"shallow line", [](int x, int y, int) { return y == x / 3; }},
        {"diagonal and two half columns",
         [](int x, int y, int n) { return x == y || (y > n / 2 && (x == n / 4 || x == 3 * (n / 4))); }},
        // Every block of the rows looked at holds a nonzero sample, so the
        // column pass finds the zero terms of the rows in between itself.
        {"speckle with empty odd rows",
         [](int x, int y, int) {
             return (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) % 8 != 0 && !(y % 2 == 1 && y % 3 == 0);
         }},
    };
    for (int n : {130, 256}) {
        for (const Shape& shape : shapes) {
            for (uint8_t background : {uint8_t(0), uint8_t(70)}) {
                SCOPED_TRACE(std::to_string(n) + " " + shape.name + " on " + std::to_string(background));
                TempDir dir;
                Picture pic = make_picture(n, n, Rgb{background, background, uint8_t(background / 2)});
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x)
                        if (shape.on(x, y, n)) pic.at(x, y) = {128, 200, 64};
                const Outcome want = transform(dir, pic, DftEngine::exact);
                ASSERT_TRUE(want.ok);
                for (bool flag_all : {false, true}) {
                    for (unsigned threads : {1u, 3u, 16u}) {
                        const Outcome got = transform(dir, pic, DftEngine::fft, flag_all, false, threads);
                        ASSERT_TRUE(got.ok);
                        EXPECT_EQ(got.file, want.file) << threads << " threads, all by the definition: " << flag_all;
                        if (!flag_all) continue;
                        EXPECT_EQ(std::memcmp(got.re.data(), want.re.data(), got.re.size() * sizeof(double)), 0);
                        EXPECT_EQ(std::memcmp(got.im.data(), want.im.data(), got.im.size() * sizeof(double)), 0);
                    }
                }
            }
        }
    }
}

// The distinct columns of a plane: each column's representative is the
// first column with its bytes, and a plane with more than `most` has none.
TEST(DistinctColumns, RepresentativesInTheOrderTheyAppear) {
    const uint32_t n = 12;
    struct Case {
        const char* name;
        uint8_t (*at)(uint32_t x, uint32_t y);
        uint32_t most, count;
        std::vector<uint32_t> of;
    };
    const Case cases[] = {
        {"flat", [](uint32_t, uint32_t) { return uint8_t(9); }, 4, 1, std::vector<uint32_t>(n, 0)},
        {"stripes of three",
         [](uint32_t x, uint32_t y) { return uint8_t(y % 3 * 50 + x); },
         4,
         3,
         {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}},
        {"one column differs in one sample",
         [](uint32_t x, uint32_t y) { return uint8_t(y == 7 && x == 11); },
         4,
         2,
         {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"too many", [](uint32_t x, uint32_t y) { return uint8_t(y % 5 + x); }, 4, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> plane(n * n);
        std::vector<const uint8_t*> rows(n);
        for (uint32_t x = 0; x < n; ++x) {
            rows[x] = plane.data() + x * n;
            for (uint32_t y = 0; y < n; ++y) plane[x * n + y] = c.at(x, y);
        }
        DistinctColumns d;
        WorkerPool team(3);
        ASSERT_TRUE(find_distinct_columns(rows.data(), n, c.most, d, team, nullptr));
        EXPECT_EQ(d.count, c.count);
        EXPECT_EQ(d.of, c.of);
        for (uint32_t x = 0; x < n && d.count; ++x)
            for (uint32_t y = 0; y < n; ++y) EXPECT_EQ(d.rows[x][d.of[y]], plane[x * n + y]);
    }
}

}  // namespace
