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
// N^2 log N). Every output's byte goes straight to its places in the
// centred image. The blue plane goes last, so that its estimates stay in
// spec_re/spec_im. Tests may ask instead for each plane paired with its
// ramp 2^-k j x (j the sample's row), which gives F[j x] with F[x], for the
// first estimates X1 = F[x] + i delta u F[j x], with the v part computed
// at the outputs or, when they are many, from a transform of c x in a
// second buffer.
#include "fft_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "centring.h"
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

// The hot loops as functions of their own, so that they
// can take wider vectors where the processor has them: lanes are separate
// values, and without FMA every lane's product and sum round as the scalar
// ones do.
#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__)
#define KELVANE_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define KELVANE_WIDE_VECTORS
#endif

// One row's sums: sum x, sum c x, sum c^2 x, sum x^2 and sum c^2 x^2. For
// c < 2^16 and x < 2^8 they are exact, every product from 32-bit factors
// and every sum in 64 bits, in a loop that vectorises. Longer rows, which
// only a machine of hundreds of gigabytes could transform, sum in long
// double, within a few units of 2^-64 of exact.
KELVANE_WIDE_VECTORS
void row_sums_of(const uint8_t* row, uint32_t n, long double* out) {
    if (n > 65536) {
        long double s[5] = {0, 0, 0, 0, 0};
        for (uint32_t c = 0; c < n; ++c) {
            const long double v = row[c], C = c, cc = C * C;
            s[0] += v, s[1] += C * v, s[2] += cc * v, s[3] += v * v, s[4] += cc * v * v;
        }
        for (int i = 0; i < 5; ++i) out[i] = s[i];
        return;
    }
    uint64_t s0 = 0, s1 = 0, s2 = 0, q0 = 0, q2 = 0;
    for (uint32_t c = 0; c < n; ++c) {
        const uint32_t v = row[c], cc = c * c, vv = v * v;
        s0 += v;
        s1 += uint64_t(c * v);
        s2 += uint64_t(cc) * v;
        q0 += vv;
        q2 += uint64_t(cc) * vv;
    }
    out[0] = s0, out[1] = s1, out[2] = s2, out[3] = q0, out[4] = q2;
}

// Integer sums of one plane: exact per row in 64 bits, then summed in long
// double (exact to 2^64 where it has a 64-bit mantissa) and rounded up on the
// way to double by far more than N roundings of a double could lose.
struct PlaneSums {
    long double total = 0, j1 = 0, c1 = 0, j2 = 0, c2 = 0, jc = 0;
    long double sq = 0, j2sq = 0, c2sq = 0;  // sum x^2, sum j^2 x^2, sum c^2 x^2

    PlaneSums() = default;
    // Rows [first, end) of the plane; each row's sum of samples also into
    // rowsum[j] (exact: below 2^24 for any side up to 2^16).
    PlaneSums(const uint8_t* const* x, uint32_t n, uint32_t first, uint32_t end, double* rowsum) {
        for (uint32_t j = first; j < end; ++j) {
            long double r[5];
            row_sums_of(x[j], n, r);
            rowsum[j] = double(r[0]);
            const long double s0 = r[0], s1 = r[1], s2 = r[2], q0 = r[3], q2 = r[4];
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

// Rows u and -u of the first estimates X1 = F + i delta u A, in place of
// the pair's transform (rows (ur, ui) and (br, bi)): F[x] = (P + conj Q) / 2,
// F[j x] = scale (P - conj Q) / 2i, and the outputs (u, v) and (-u, -v)
// both come from the two values P(u, v) and Q = P(-u, -v) alone, so each
// step reads two places and writes the same two. u != -u: two rows.
// X1 at the place of P, Q its mirror value (times scale: exact).
inline Cx first_estimate(Cx P, Cx Q, double u, double delta, double scale) {
    const Cx F = real_part_of(P, Q), a = imaginary_part_of(P, Q);
    return {F.re - delta * (u * (a.im * scale)), F.im + delta * (u * (a.re * scale))};
}

KELVANE_WIDE_VECTORS
void first_estimates(double* __restrict ur, double* __restrict ui, double* __restrict br, double* __restrict bi,
                     int n, double u, double ubar, double delta, double scale) {
    auto both = [=](int v, int vb) {
        const Cx P{ur[v], ui[v]}, Q{br[vb], bi[vb]};
        const Cx X = first_estimate(P, Q, u, delta, scale), Xb = first_estimate(Q, P, ubar, delta, scale);
        ur[v] = X.re, ui[v] = X.im;
        br[vb] = Xb.re, bi[vb] = Xb.im;
    };
    both(0, 0);
    for (int v = 1; v < n; ++v) both(v, n - v);
}

// The same for a row that is its own mirror (u = 0 or N / 2): each pair of
// places (v, -v) once.
void first_estimates_own_mirror(double* re, double* im, int n, double u, double delta, double scale) {
    for (int v = 0; v <= n / 2; ++v) {
        const int vb = v ? n - v : 0;
        const Cx P{re[v], im[v]}, Q{re[vb], im[vb]};
        const Cx X = first_estimate(P, Q, u, delta, scale), Xb = first_estimate(Q, P, u, delta, scale);
        re[v] = X.re, im[v] = X.im;
        re[vb] = Xb.re, im[vb] = Xb.im;
    }
}

// Rows u and -u of two planes a and b transformed as y = a + i b (rows
// (ur, ui) and (br, bi) of the pair's spectrum) apart: out[0..3] the rows u
// and -u of F[a] (re, im, re, im), out[4..7] those of F[b]. u = -u: br = ur,
// and only the first row of each is made.
KELVANE_WIDE_VECTORS
void unpair_rows(const double* ur, const double* ui, const double* br, const double* bi, int n, bool own_mirror,
                 double* const* out) {
    double *ar = out[0], *ai = out[1], *abr = out[2], *abi = out[3];
    double *cr = out[4], *ci = out[5], *cbr = out[6], *cbi = out[7];
    auto both = [&](int v, int vb) {
        const Cx P{ur[v], ui[v]}, Q{br[vb], bi[vb]};
        const Cx a = real_part_of(P, Q), c = imaginary_part_of(P, Q);
        ar[v] = a.re, ai[v] = a.im, cr[v] = c.re, ci[v] = c.im;
    };
    both(0, 0);
    for (int v = 1; v < n; ++v) both(v, n - v);
    if (own_mirror) return;
    // Row -u: P and Q change places.
    {
        const Cx P{br[0], bi[0]}, Q{ur[0], ui[0]};
        const Cx a = real_part_of(P, Q), c = imaginary_part_of(P, Q);
        abr[0] = a.re, abi[0] = a.im, cbr[0] = c.re, cbi[0] = c.im;
    }
    for (int v = 1; v < n; ++v) {
        const Cx P{br[v], bi[v]}, Q{ur[n - v], ui[n - v]};
        const Cx a = real_part_of(P, Q), c = imaginary_part_of(P, Q);
        abr[v] = a.re, abi[v] = a.im, cbr[v] = c.re, cbi[v] = c.im;
    }
}

// decide() for the outputs [v0, v1) of a row of estimates with bound b(v)
// into out[v], all in doubles: k = floor(hi / N) from the nearest integer
// to hi (1/N) (adding and taking away 2^52; hi / N <= (T + margin) / N <
// 256 N is far below 2^52), within one of it, settled by exact products
// (k N < 2^53) as there. Undecided outputs: -1, and their count returned.
KELVANE_WIDE_VECTORS
int decide_row(const double* xre, const double* xim, Poly b, int v0, int v1, int n, int* __restrict out) {
    const double limit = double(n), inv_n = 1 / limit;
    int undecided = 0;
    for (int v = v0; v < v1; ++v) {  // signed: its conversion to double vectorises
        const double magnitude = std::sqrt(xre[v] * xre[v] + xim[v] * xim[v]);
        const double room = margin(magnitude, 0, b(double(v)));
        const double hi = magnitude + room, lo = magnitude - room;
        double k = (hi * inv_n + 0x1p52) - 0x1p52;
        k = k * limit > hi ? k - 1 : k;
        k = (k + 1) * limit <= hi ? k + 1 : k;
        const bool decided = (k == 0) | (k * limit < lo);
        out[v] = decided ? int(k) : -1;
        undecided += decided ? 0 : 1;
    }
    return undecided;
}

// The rows of a band of bytes, a cache line apart from a multiple of 4 KiB:
// the band is read down its columns, and rows 4 KiB apart would all fall
// into the same few places of the first-level cache.
inline size_t band_stride(uint32_t n) { return size_t(n) + 16; }

// The bytes of rows u0 <= u < u1 <= n / 2 + 1 of a plane to their centred
// places (centred_places): row u at bytes + 2 (u - u0) band_stride(n), row
// n - u right after it. They are columns n / 2 - u and n / 2 + u of the
// image, so the band goes in row by row, a stretch of columns at a time.
// mag[r0 + rs v][c0 + cs k] = from[k][v] for k < count and v0 <= v < v1
// (rs, cs = +1 or -1): a transpose, by 4 x 4 squares in vectors.
typedef int Int4 __attribute__((vector_size(16)));
void transpose_into(int** mag, int r0, int rs, int c0, int cs, const int* const* from, int count, int v0, int v1) {
    int v = v0;
    for (; v + 4 <= v1; v += 4) {
        int* to[4];
        for (int i = 0; i < 4; ++i) to[i] = mag[r0 + rs * (v + i)];
        int k = 0;
        for (; k + 4 <= count; k += 4) {
            Int4 a[4];
            for (int j = 0; j < 4; ++j) std::memcpy(&a[j], from[k + j] + v, sizeof(Int4));
            // a[j] lane i = from[k + j][v + i] -> t[i] lane j
            const Int4 p0 = __builtin_shufflevector(a[0], a[1], 0, 4, 1, 5), p1 = __builtin_shufflevector(a[0], a[1], 2, 6, 3, 7);
            const Int4 q0 = __builtin_shufflevector(a[2], a[3], 0, 4, 1, 5), q1 = __builtin_shufflevector(a[2], a[3], 2, 6, 3, 7);
            Int4 t[4] = {__builtin_shufflevector(p0, q0, 0, 1, 4, 5), __builtin_shufflevector(p0, q0, 2, 3, 6, 7),
                         __builtin_shufflevector(p1, q1, 0, 1, 4, 5), __builtin_shufflevector(p1, q1, 2, 3, 6, 7)};
            for (int i = 0; i < 4; ++i) {
                if (cs > 0) {
                    std::memcpy(to[i] + c0 + k, &t[i], sizeof(Int4));
                } else {
                    const Int4 back = __builtin_shufflevector(t[i], t[i], 3, 2, 1, 0);
                    std::memcpy(to[i] + c0 - k - 3, &back, sizeof(Int4));
                }
            }
        }
        for (; k < count; ++k)
            for (int i = 0; i < 4; ++i) to[i][c0 + cs * k] = from[k][v + i];
    }
    for (; v < v1; ++v) {
        int* to = mag[r0 + rs * v];
        for (int k = 0; k < count; ++k) to[c0 + cs * k] = from[k][v];
    }
}

void scatter_band(int** mag, const int* bytes, uint32_t n, uint32_t u0, uint32_t u1) {
    const int H = int(n / 2);
    const size_t stride = band_stride(n);
    auto row = [&](uint32_t u) { return bytes + 2 * size_t(u - u0) * stride; };
    auto mirror = [&](uint32_t u) { return int(u) == H ? row(u) : row(u) + stride; };
    const uint32_t low = std::max(u0, 1u), high = std::min(u1, uint32_t(H));
    const int* from[FftEngine::kBandRows];
    // Columns H - u: rows H - v (v = 1 .. H) from row u, rows H + v (v < H) from row -u.
    const int left = int(u1) - int(low);
    for (int k = 0; k < left; ++k) from[k] = row(low + uint32_t(k));
    transpose_into(mag, H, -1, H - int(low), -1, from, left, 1, H + 1);
    for (int k = 0; k < left; ++k) from[k] = mirror(low + uint32_t(k));
    transpose_into(mag, H, 1, H - int(low), -1, from, left, 0, H);
    // Columns H + u: rows v - H (v = H .. N - 1) and rows H + v (0 < v < H), both from row u.
    const int right = int(high) - int(u0);
    for (int k = 0; k < right; ++k) from[k] = row(u0 + uint32_t(k));
    transpose_into(mag, -H, 1, H + int(u0), 1, from, right, H, int(n));
    const int inner = int(high) - int(low);
    for (int k = 0; k < inner; ++k) from[k] = row(low + uint32_t(k));
    transpose_into(mag, H, 1, H + int(low), 1, from, inner, 1, H);
    for (uint32_t u = low; u < high; ++u) mag[n - u][H] = row(u)[H];
    if (int(u1) == H + 1)
        for (int v = 1; v <= H; ++v) mag[H][int(n) - v] = row(uint32_t(H))[v];
}

// weighted = sum_t t mod[t], total = sum_t mod[t] over a row of moduli, in
// four lanes (any order of the sums meets row_limits' bound).
void modulus_sums(const double* mod, uint32_t n, double& weighted, double& total) {
    Lanes w0 = {0, 0}, w1 = {0, 0}, s0 = {0, 0}, s1 = {0, 0};
    Lanes t0 = {0, 1}, t1 = {2, 3};
    const Lanes four = {4, 4};
    uint32_t t = 0;
    for (; t + 4 <= n; t += 4) {
        const Lanes m0 = lanes_at(mod + t), m1 = lanes_at(mod + t + 2);
        s0 += m0;
        s1 += m1;
        w0 += t0 * m0;
        w1 += t1 * m1;
        t0 += four;
        t1 += four;
    }
    double ws = (w0[0] + w0[1]) + (w1[0] + w1[1]), ts = (s0[0] + s0[1]) + (s1[0] + s1[1]);
    for (; t < n; ++t) {
        ws += double(t) * mod[t];
        ts += mod[t];
    }
    weighted = ws;
    total = ts;
}

// Sums over a row u of a pair's column transforms (P the row, Q row -u):
// weighted = sum_t t |Y(u, t)|, total = sum_t |Y(u, t)|, Y = (P + conj Q) / 2;
// mod: n doubles of scratch.
KELVANE_WIDE_VECTORS
void row_moduli(const double* pr, const double* pi, const double* qr, const double* qi, uint32_t n,
                       double* __restrict mod, double& weighted, double& total) {
    for (uint32_t t = 0; t < n; ++t) {  // vectorises
        const double a = (pr[t] + qr[t]) * 0.5, b = (pi[t] - qi[t]) * 0.5;
        mod[t] = std::sqrt(a * a + b * b);
    }
    modulus_sums(mod, n, weighted, total);
}

// Row u <= N / 2 of a real plane's column spectrum Y from half a transform
// (half_transform_error): columns c and c + N / 2 of the plane were one
// column z = x_c + i x_(c+N/2), whose transform Z has row u in the first
// half of (ur, ui), row -u in the first half of (br, bi). Y(u, c) and
// Y(u, c + N / 2), the two parts of Z(u, c) against conj Z(-u, c), fill
// the whole row (ur, ui), their moduli mod; row -u is only read.
// Place c of such a row from P = Z(u, c) and Q = Z(-u, c).
inline void unpair_half(Cx P, Cx Q, uint32_t c, uint32_t h, double* re, double* im, double* mod) {
    const Cx a = real_part_of(P, Q), b = imaginary_part_of(P, Q);
    re[c] = a.re, im[c] = a.im, re[c + h] = b.re, im[c + h] = b.im;
    mod[c] = std::sqrt(a.re * a.re + a.im * a.im);
    mod[c + h] = std::sqrt(b.re * b.re + b.im * b.im);
}

KELVANE_WIDE_VECTORS
void unpair_halves(double* __restrict ur, double* __restrict ui, const double* __restrict br,
                   const double* __restrict bi, uint32_t n, double* __restrict mod) {
    const uint32_t h = n / 2;
    for (uint32_t c = 0; c < h; ++c) unpair_half({ur[c], ui[c]}, {br[c], bi[c]}, c, h, ur, ui, mod);  // vectorises
}

// The same for a row that is its own mirror (u = 0 or N / 2): Z(-u) = Z(u).
void unpair_halves_own_mirror(double* re, double* im, uint32_t n, double* mod) {
    const uint32_t h = n / 2;
    for (uint32_t c = 0; c < h; ++c) unpair_half({re[c], im[c]}, {re[c], im[c]}, c, h, re, im, mod);
}

// Row -u of a real plane's spectrum from row u: X(-u, v) = conj X(u, -v).
KELVANE_WIDE_VECTORS
void mirror_row(const double* __restrict ur, const double* __restrict ui, double* __restrict br,
                double* __restrict bi, uint32_t n) {
    br[0] = ur[0], bi[0] = -ui[0];
    for (uint32_t v = 1; v < n; ++v) br[v] = ur[n - v], bi[v] = -ui[n - v];
}

// Work units of the progress fraction.
constexpr double kCombineUnits = 8.0;  // a row of estimates and decisions, per output
constexpr double kFftUnits = 4.0;      // per output and factor of two of the side

}  // namespace
}  // namespace fft_engine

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
    band_bytes_.reset(new int[4 * size_t(kBandRows) * band_stride(n) * threads_]);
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

size_t FftEngine::peak_bytes(uint32_t n, unsigned threads, bool every_output_undecided) {
    const size_t N = n, T = threads ? threads : 1;
    const size_t per_thread = thread_doubles(n);
    const size_t tables = 8 * (2 + 2 + 3 + 2) * N + 8 * N / 2;  // row tables of every matrix
    const size_t band = 4 * 4 * size_t(kBandRows) * band_stride(n);
    // spec_re/spec_im and the second buffer (block matrices of doubles), the
    // magnitude images (of ints), quad_tmp; 8N for the row pointers of half
    // a transform.
    const size_t blocks = 4 * block_bytes(8 * N * N) + block_bytes(12 * N * N) + N * N;
    return blocks + 24 * N + tables + (8 * per_thread + band) * T + fallback_rows_bytes(n, unsigned(T)) +
           (every_output_undecided ? 20 * N * N : 0);
}

// One run: the state of the passes over the buffers.
struct FftEngine::Run {
    FftEngine& e;
    Dft& dft;
    WorkerPool& team;
    const uint32_t N;
    double** b1re;  // spec_re, spec_im (block matrices, see Dft)
    double** b1im;
    double** b2re = nullptr;  // the second buffer, only for a correction by transform
    double** b2im = nullptr;
    ProgressMeter meter;
    FftEngineReport& report;
    // [plane of the pass][worker]: outputs left undecided by a pass
    std::vector<std::vector<uint32_t>> marks[2];
    std::vector<double> largest;               // [worker]

    Run(FftEngine& e_, Dft& d, WorkerPool& t, double total_units)
        : e(e_), dft(d), team(t), N(e_.n_), b1re(d.spec_re), b1im(d.spec_im),
          meter(d.progress, 0.0, 0.95, total_units), report(d.fft_report), marks{std::vector<std::vector<uint32_t>>(t.size()), std::vector<std::vector<uint32_t>>(t.size())},
          largest(t.size(), 0.0) {}
    ~Run() {
        release_block_matrix(b2re);
        release_block_matrix(b2im);
    }

    bool make_second_buffer() {
        if (!b2re) allocate_block_matrix(b2re, int(N), int(N));
        if (!b2im) allocate_block_matrix(b2im, int(N), int(N));
        return touch(b2re, b2im);
    }

    double* thread_scratch(unsigned w) const { return e.scratch_.get() + e.thread_doubles_ * w; }

    // The magnitude image of plane p (0 red, 1 green, 2 blue).
    int** image_of(int p) const { return p == 0 ? dft.mag_r : p == 1 ? dft.mag_g : dft.mag_b; }

    // Worker w's band of bytes for plane q of a pass (two rows per row u).
    int* band_of(unsigned w, int q) const {
        return e.band_bytes_.get() + (2 * size_t(w) + size_t(q)) * 2 * FftEngine::kBandRows * band_stride(N);
    }

    // The first touch of a fresh buffer, in bands of rows that the threads
    // share and a stop can cut short: a column pass would meet every page of
    // it in its first strip (every one of its 2 MB pages, where the system
    // gives those), one item that no stop could end. Pages already there cost
    // a store each.
    bool touch(double** re, double** im) {
        constexpr uint32_t kBand = 32;
        return team.run((N + kBand - 1) / kBand, dft.cancel, [&](size_t i, unsigned) {
            const uint32_t j0 = uint32_t(i) * kBand, j1 = std::min(N, j0 + kBand);
            for (uint32_t j = j0; j < j1; ++j)
                for (uint32_t c = 0; c < N; c += 512) re[j][c] = im[j][c] = 0.0;
        });
    }

    // A 2-D transform in place in (re, im), block matrices (rows of one
    // array): columns(c0, c1, scratch) transforms the columns [c0, c1) of
    // the first `width`, then between_passes() and rows() over the first
    // `height` rows, in strips that the threads share, with no copies.
    template <class Columns, class Between>
    bool transform(const Columns& columns, double** re, double** im, const Between& between_passes,
                   uint32_t width, uint32_t height) {
        const uint32_t S = e.strip_;
        const double units = kFftUnits * double(N) * S * std::log2(double(N) + 1);
        bool ok = team.run((width + S - 1) / S, dft.cancel, [&](size_t i, unsigned w) {
            const uint32_t c0 = uint32_t(i) * S;
            columns(c0, std::min(width, c0 + S), thread_scratch(w));
            meter.add(units);
        });
        ok = ok && between_passes();
        ok = ok && team.run((height + S - 1) / S, dft.cancel, [&](size_t i, unsigned w) {
            const uint32_t u0 = uint32_t(i) * S, u1 = std::min(height, u0 + S);
            e.plan_.rows(re[0], im[0], N, u0, u1, thread_scratch(w));
            meter.add(units);
        });
        return ok;
    }
    template <class Columns, class Between>
    bool transform(const Columns& columns, double** re, double** im, const Between& between_passes) {
        return transform(columns, re, im, between_passes, N, N);
    }

    // A real plane x by half a transform (half_transform_error): its
    // columns c and c + N / 2 as one, unpaired between the passes into rows
    // u <= N / 2 of its column spectrum (with their limits' sums, the same
    // for row -u), and only those rows transformed; the rows -u of the
    // spectrum are left to be mirrored (mirror_row).
    bool half_transform(uint8_t* const* x, double** re, double** im, std::vector<double>& weighted,
                        std::vector<double>& total) {
        const uint32_t H = N / 2;
        std::vector<uint8_t*> right(N);
        for (uint32_t j = 0; j < N; ++j) right[j] = x[j] + H;
        return transform(
            [&](uint32_t c0, uint32_t c1, double* scratch) {
                e.plan_.columns_of_plane_pair(x, right.data(), re[0], im[0], N, c0, c1, scratch);
            },
            re, im,
            [&] {
                return team.run(H + 1, dft.cancel, [&](size_t item, unsigned w) {
                    const uint32_t u = uint32_t(item), ub = (N - u) % N;
                    double* mod = thread_scratch(w);
                    if (u == ub)
                        unpair_halves_own_mirror(re[u], im[u], N, mod);
                    else
                        unpair_halves(re[u], im[u], re[ub], im[ub], N, mod);
                    double ws, ts;
                    modulus_sums(mod, N, ws, ts);
                    weighted[u] = weighted[ub] = ws;
                    total[u] = total[ub] = ts;
                });
            },
            H, H + 1);
    }

    // The plane x paired with (j x) scale: its columns read the samples
    // themselves (see columns_of_ramp_pair).
    template <class Between>
    bool pair_transform(uint8_t* const* x, double scale, double** re, double** im, const Between& between_passes) {
        return transform(
            [&](uint32_t c0, uint32_t c1, double* scratch) {
                e.plan_.columns_of_ramp_pair(x, scale, re[0], im[0], N, c0, c1, scratch);
            },
            re, im, between_passes);
    }

    // Two planes as x + i y, each read from its bytes.
    template <class Between>
    bool plane_pair_transform(uint8_t* const* x, uint8_t* const* y, double** re, double** im,
                              const Between& between_passes) {
        return transform(
            [&](uint32_t c0, uint32_t c1, double* scratch) {
                e.plan_.columns_of_plane_pair(x, y, re[0], im[0], N, c0, c1, scratch);
            },
            re, im, between_passes);
    }

    // Any other input: fill(j, re_row, im_row) writes row j of it first.
    template <class Fill>
    bool filled_transform(const Fill& fill, double** re, double** im) {
        const uint32_t S = e.strip_;
        return team.run((N + S - 1) / S, dft.cancel,
                        [&](size_t i, unsigned) {
                            const uint32_t j0 = uint32_t(i) * S, j1 = std::min(N, j0 + S);
                            for (uint32_t j = j0; j < j1; ++j) fill(j, re[j], im[j]);
                        }) &&
               transform(
                   [&](uint32_t c0, uint32_t c1, double* scratch) {
                       e.plan_.columns(re[0], im[0], N, c0, c1, scratch);
                   },
                   re, im, [] { return true; });
    }

    // The row sums behind each row's limits, from the column transforms of
    // a pair in (re, im), rows u and -u at a time, whose moduli are the same
    // (the planes are real): for x + i b (planes = 1) those of x, for a + i b
    // (planes = 2) those of both, Y_a = (P + conj Q) / 2 and Y_b = (P - conj
    // Q) / 2i, whose moduli row_moduli takes with the parts exchanged.
    bool row_sums(double** re, double** im, int planes, std::vector<double>* weighted, std::vector<double>* total) {
        return team.run(N / 2 + 1, dft.cancel, [&](size_t item, unsigned w) {
            const uint32_t u = uint32_t(item), ub = (N - u) % N;
            for (int q = 0; q < planes; ++q) {
                double ws, ts;
                if (q == 0)
                    row_moduli(re[u], im[u], re[ub], im[ub], N, thread_scratch(w), ws, ts);
                else
                    row_moduli(im[u], re[u], im[ub], re[ub], N, thread_scratch(w), ws, ts);
                weighted[q][u] = weighted[q][ub] = ws;
                total[q][u] = total[q][ub] = ts;
            }
        });
    }

    // Output (u, v) of plane p in spec_re/spec_im: red (0) and green (1) as
    // the pair red + i green, blue (2) as itself.
    Cx spectrum(int p, uint32_t u, uint32_t v) const {
        if (p == 2) return {b1re[u][v], b1im[u][v]};
        const uint32_t ub = (N - u) % N, vb = (N - v) % N;
        const Cx P{b1re[u][v], b1im[u][v]}, Q{b1re[ub][vb], b1im[ub][vb]};
        return p == 0 ? real_part_of(P, Q) : imaginary_part_of(P, Q);
    }

    // Every row's bound on the u part, from all the rows' totals (ramp_limit).
    // Rows u and -u have the same totals and |w_m| = |w_-m|, so their bounds
    // are the same sums: each pair once.
    bool add_ramp_limits(std::vector<RowLimits>& limits) {
        std::vector<double> total2(2 * size_t(N));
        for (uint32_t k = 0; k < 2 * N; ++k) total2[k] = limits[k % N].total;
        constexpr uint32_t kRows = 32;
        const uint32_t H = N / 2;
        return team.run(H / kRows + 1, dft.cancel, [&](size_t item, unsigned) {
            const uint32_t u0 = uint32_t(item) * kRows, u1 = std::min(H + 1, u0 + kRows);
            for (uint32_t u = u0; u < u1; ++u)
                limits[u].ramp = limits[(N - u) % N].ramp = ramp_limit(e.weights_rev_.get(), total2.data(), N, u);
        });
    }

    // One output's byte at its centred places in the magnitude image.
    void place(int** mag, uint32_t u, uint32_t v, int byte) const {
        int rows[3], cols[3];
        const int count = centred_places(int(u), int(v), int(N), rows, cols);
        for (int i = 0; i < count; ++i) mag[rows[i]][cols[i]] = byte;
    }

    // One output's estimate and bound: its byte into the magnitude image, or
    // its place into the worker's marks.
    void settle(int p, unsigned w, uint32_t u, uint32_t v, double xre, double xim, double bound, int** mag) {
        const double magnitude = std::sqrt(xre * xre + xim * xim);
        const int byte = decide(magnitude, margin(magnitude, 0, bound), N);
        largest[w] = std::max(largest[w], bound);
        if (byte < 0) marks[0][w].push_back(u * N + v);
        place(mag, u, v, std::max(byte, 0));
        if (report.keep_estimates) {
            report.estimate_re[p][size_t(u) * N + v] = xre;
            report.estimate_im[p][size_t(u) * N + v] = xim;
            report.bound[p][size_t(u) * N + v] = bound;
        }
    }

    // Where each row's outputs begin in `at` (ascending), and at.size() last:
    // row k's outputs are at[starts[k]] up to at[starts[k + 1]].
    std::vector<size_t> row_starts(const std::vector<uint32_t>& at) const {
        std::vector<size_t> starts;
        for (size_t i = 0; i < at.size(); ++i)
            if (i == 0 || at[i] / N != at[i - 1] / N) starts.push_back(i);
        starts.push_back(at.size());
        return starts;
    }

    // The marks of all workers for plane q of the pass, ascending.
    std::vector<uint32_t> collect_marks(int q = 0) {
        std::vector<uint32_t> all;
        for (std::vector<uint32_t>& m : marks[q]) {
            all.insert(all.end(), m.begin(), m.end());
            m.clear();
        }
        std::sort(all.begin(), all.end());
        return all;
    }

    // What a pass knows of one of its planes.
    struct PlaneJob {
        int p;  // 0 red, 1 green, 2 blue
        const DefinitionBound& def;
        const PlaneMoments& m;
        TransformError t;
        const std::vector<RowLimits>& limits;
    };

    // Every output that the centring keeps (centring_keeps) of the pass's
    // planes (one or two), in bands of rows u <= N / 2 with their mirrors
    // N - u, whose values pair up: estimates(u, ubar, w) makes the estimates
    // of both rows, and rows(q, r, row, w) gives those of plane q, row u
    // (r = 0) or ubar (r = 1), as (re, im). Most outputs are far below N, decided in a
    // loop that vectorises; each band's bytes then go to their centred places
    // at once. The forced mode of tests marks every output, kept or not, so
    // that the fallback gives the blue plane's whole spectrum.
    template <class PairEstimates, class Rows>
    bool every_output(const PlaneJob* planes, int count_of_planes, const PairEstimates& estimates, const Rows& rows) {
        const bool mark_all = report.flag_all, mark_kept = report.corrections == FftCorrections::always;
        const uint32_t H = N / 2, B = FftEngine::kBandRows;
        return team.run((H + B) / B, dft.cancel, [&](size_t item, unsigned w) {
            const uint32_t u0 = uint32_t(item) * B, u1 = std::min(H + 1, u0 + B);
            for (uint32_t uh = u0; uh < u1; ++uh) {
                const uint32_t pair[2] = {uh, (N - uh) % N};
                const int count = pair[0] == pair[1] ? 1 : 2;
                estimates(pair[0], pair[1], w);
                for (int q = 0; q < count_of_planes; ++q) {
                    const PlaneJob& job = planes[q];
                    int* const bytes = band_of(w, q);
                    for (int r = 0; r < count; ++r) {
                        const uint32_t u = pair[r];
                        double *xre, *xim;
                        rows(q, r, u, w, xre, xim);
                        if (job.m.total == 0) {
                            // A plane of zeros: its spectrum is zero, not the rounding
                            // noise of the plane it was paired with.
                            std::fill_n(xre, N, 0.0);
                            std::fill_n(xim, N, 0.0);
                        }
                        if (dft.spectrum_rows) dft.spectrum_rows(job.p, u, 0, N, xre, xim);
                        const RowBound bound(job.def, job.m, job.t, e.delta_, u, job.limits[u]);
                        largest[w] = std::max(largest[w], bound(N - 1));
                        int* out = bytes + (2 * size_t(uh - u0) + r) * band_stride(N);
                        const KeptColumns kept = centring_keeps(int(u), int(N));
                        const int undecided = decide_row(xre, xim, bound.p, kept.first, kept.end, int(N), out);
                        if (undecided || mark_kept)
                            for (int v = kept.first; v < kept.end; ++v)
                                if (out[v] < 0 || mark_kept) {
                                    out[v] = 0;
                                    if (!mark_all) marks[q][w].push_back(u * N + uint32_t(v));
                                }
                        if (mark_all)
                            for (uint32_t v = 0; v < N; ++v) marks[q][w].push_back(u * N + v);
                        if (report.keep_estimates) {
                            for (uint32_t v = 0; v < N; ++v) {
                                report.estimate_re[job.p][size_t(u) * N + v] = xre[v];
                                report.estimate_im[job.p][size_t(u) * N + v] = xim[v];
                                report.bound[job.p][size_t(u) * N + v] = bound(v);
                            }
                        }
                    }
                }
                meter.add(kCombineUnits * double(N) * count * count_of_planes);
            }
            for (int q = 0; q < count_of_planes; ++q) scatter_band(image_of(planes[q].p), band_of(w, q), N, u0, u1);
        });
    }

    // The outputs `at` of a plane again, with a finer estimate: est(u, v, re, im).
    // angle_sums: per row, the column pass's angle term (DefinitionBound::row), or none.
    template <class Estimate>
    bool listed_outputs(int p, const std::vector<uint32_t>& at, const DefinitionBound& def, const PlaneMoments& m,
                        const TransformError& t, const std::vector<RowLimits>& limits, const Estimate& est,
                        const std::vector<double>* angle_sums = nullptr) {
        int** mag = image_of(p);
        constexpr size_t kPerItem = 1024;
        return team.run((at.size() + kPerItem - 1) / kPerItem, dft.cancel, [&](size_t item, unsigned w) {
            const size_t end = std::min(at.size(), (item + 1) * kPerItem);
            for (size_t i = item * kPerItem; i < end; ++i) {
                const uint32_t u = at[i] / N, v = at[i] % N;
                double xre, xim;
                est(u, v, xre, xim);
                const double angles = angle_sums ? (*angle_sums)[u] : -1;
                settle(p, w, u, v, xre, xim, RowBound(def, m, t, e.delta_, u, limits[u], angles)(v), mag);
            }
        });
    }

    // The outputs `at` (ascending) of plane p again, each with the
    // correction's v part F[c x](u, v) computed from the first estimates
    // along its row u in spec_re/spec_im by the ramp weights
    // (error_bounds.h); finish(u, v, C, re, im) gives the output's new
    // estimate (and may write it back: a row's sums are all taken first).
    template <class Finish>
    bool ramp_outputs(int p, const std::vector<uint32_t>& at, const DefinitionBound& def, const PlaneMoments& m,
                      const TransformError& t, const std::vector<RowLimits>& limits, const Finish& finish) {
        int** mag = image_of(p);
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

    // The outputs `at` (ascending) of plane p, whose spectrum is in
    // spec_re/spec_im (spectrum()), with both parts of the correction
    // computed at each: F[j x](u, v) along column v and F[c x](u, v) along
    // row u of the plane's spectrum, by the ramp weights (error_bounds.h),
    // then X = F + i delta (u A + v B). The new estimates go to `found`, in
    // the order of `at` (4N steps an output). The columns are gathered in
    // strips of kColumnStrip, a cache line of each row at a time, and each
    // gathered once for all the outputs in it: a noisy picture leaves
    // outputs undecided in nearly every column.
    static constexpr uint32_t kColumnStrip = 8;
    bool both_ramp_outputs(int p, const std::vector<uint32_t>& at, const DefinitionBound& def, const PlaneMoments& m,
                           const TransformError& t, const std::vector<RowLimits>& limits, std::vector<Cx>& found) {
        int** mag = image_of(p);
        const double *wr = e.ramp_re_.get(), *wi = e.ramp_im_.get();
        const size_t count = at.size();
        found.assign(count, Cx{0, 0});
        // The column part of each output, by strips of columns.
        std::vector<Cx> along_column(count);
        std::vector<uint32_t> by_column(count);
        for (uint32_t i = 0; i < count; ++i) by_column[i] = i;
        std::sort(by_column.begin(), by_column.end(), [&](uint32_t a, uint32_t b) { return at[a] % N < at[b] % N; });
        std::vector<size_t> strip_starts;
        for (size_t k = 0; k < count; ++k)
            if (k == 0 || at[by_column[k]] % N / kColumnStrip != at[by_column[k - 1]] % N / kColumnStrip)
                strip_starts.push_back(k);
        strip_starts.push_back(count);
        bool ok = team.run(strip_starts.size() - 1, dft.cancel, [&](size_t item, unsigned w) {
            const uint32_t v0 = at[by_column[strip_starts[item]]] % N / kColumnStrip * kColumnStrip;
            const uint32_t width = std::min(kColumnStrip, N - v0);
            double* col_re = thread_scratch(w);
            double* col_im = col_re + size_t(kColumnStrip) * N;
            for (uint32_t k = 0; k < N; ++k)
                for (uint32_t c = 0; c < width; ++c) {
                    const Cx F = spectrum(p, k, v0 + c);
                    col_re[size_t(c) * N + k] = F.re, col_im[size_t(c) * N + k] = F.im;
                }
            for (size_t k = strip_starts[item]; k < strip_starts[item + 1]; ++k) {
                const uint32_t i = by_column[k], u = at[i] / N, c = at[i] % N - v0;
                along_column[i] = ramp_dot(col_re + size_t(c) * N, col_im + size_t(c) * N, wr + N - u, wi + N - u, N);
            }
        });
        const std::vector<size_t> starts = row_starts(at);
        return ok && team.run(starts.size() - 1, dft.cancel, [&](size_t item, unsigned w) {
            const uint32_t u = at[starts[item]] / N;
            double* row_re = thread_scratch(w);
            double* row_im = row_re + N;
            for (uint32_t v = 0; v < N; ++v) {
                const Cx F = spectrum(p, u, v);
                row_re[v] = F.re, row_im[v] = F.im;
            }
            const RowBound bound(def, m, t, e.delta_, u, limits[u]);
            for (size_t i = starts[item]; i < starts[item + 1]; ++i) {
                const uint32_t v = at[i] % N;
                const Cx A = along_column[i];
                const Cx B = ramp_dot(row_re, row_im, wr + N - v, wi + N - v, N);
                const double U = u, V = v;
                const Cx sum{U * A.re + V * B.re, U * A.im + V * B.im};
                const Cx X{row_re[v] - e.delta_ * sum.im, row_im[v] + e.delta_ * sum.re};
                found[i] = X;
                settle(p, w, u, v, X.re, X.im, bound(v), mag);
            }
        });
    }

    // The outputs `at` (ascending) of plane p, whose estimates est(u, v,
    // re, im) gives, once more with the column pass's angle errors taken
    // term by term in each of their rows (error_bounds.h): N steps a row.
    // rowsum[j]: the plane's sum of row j.
    template <class Estimate>
    bool with_exact_angles(int p, const std::vector<uint32_t>& at, const std::vector<double>& rowsum,
                           const DefinitionBound& def, const PlaneMoments& m, const TransformError& t,
                           const std::vector<RowLimits>& limits, const Estimate& est) {
        const std::vector<size_t> starts = row_starts(at);
        std::vector<double> angle_sums(N, -1.0);
        // N nonnegative products and their sum in any order: within
        // gamma_(N+1) of the exact sum.
        const double grow = (1 + 2 * gamma_k(double(N) + 1)) * (1 + 1e-12);
        bool ok = team.run(starts.size() - 1, dft.cancel, [&](size_t i, unsigned) {
            const uint32_t u = at[starts[i]] / N;
            double sum = 0;
            for (uint32_t j = 0; j < N; ++j) sum += rowsum[j] * angle_deviation(j, u, N, kAngleFactor);
            angle_sums[u] = sum * grow;
        });
        return ok && listed_outputs(p, at, def, m, t, limits, est, &angle_sums);
    }

    // How a plane's undecided outputs are best settled: by the definition
    // alone (a row of it costs about N^2 steps), with the correction's v
    // part at each output (2N steps each) or from a transform of c x (about
    // N^2 log2 N steps).
    enum class Correction { none, at_outputs, by_transform };
    Correction correction_for(const std::vector<uint32_t>& at) const {
        if (at.empty() || report.flag_all || report.corrections == FftCorrections::never) return Correction::none;
        if (report.corrections == FftCorrections::always) return Correction::by_transform;
        const double log_n = std::log2(double(N));
        if (double(at.size()) <= double(N) * log_n / 2) return Correction::at_outputs;
        const double rows = double(row_starts(at).size() - 1);
        return rows > 2 * log_n ? Correction::by_transform : Correction::none;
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
    std::vector<double> rowsums[3] = {std::vector<double>(N), std::vector<double>(N), std::vector<double>(N)};
    {
        constexpr uint32_t kBand = 64;
        const size_t bands = (N + kBand - 1) / kBand;
        std::vector<PlaneSums> part(3 * bands);
        if (!team.run(part.size(), dft.cancel, [&](size_t i, unsigned) {
                const uint32_t j0 = uint32_t(i % bands) * kBand;
                part[i] = PlaneSums(x[i / bands], N, j0, std::min(N, j0 + kBand), rowsums[i / bands].data());
            }))
            return false;
        for (size_t i = 0; i < part.size(); ++i) sums[i / bands].add(part[i]);
    }
    PlaneMoments m[3];
    for (int p = 0; p < 3; ++p) m[p] = sums[p].moments();
    const double f = plan_.error_factor(), delta = delta_;
    const DefinitionBound def[3] = {{m[0], N, delta}, {m[1], N, delta}, {m[2], N, delta}};

    // Red with green as one transform red + i green: their u part bounded
    // from the rows' limits (ramp_limit) at first, both parts computed at
    // the outputs that this leaves undecided. Each plane with its own ramp
    // only where tests ask for it, and for the correction of every output
    // by transform.
    const bool pair_planes =
        report.pairing == FftPairing::planes ||
        (report.pairing == FftPairing::automatic && report.corrections != FftCorrections::always);
    const double per_transform = 2 * kFftUnits * double(N) * double(N) * std::log2(double(N) + 1);
    Run run(*this, dft, team, (pair_planes ? 1.5 : 3) * per_transform + 3 * kCombineUnits * double(N) * N);
    double** b1re = run.b1re;
    double** b1im = run.b1im;
    auto at = [](double** re, double** im, uint32_t u, uint32_t v) { return Cx{re[u][v], im[u][v]}; };

    // Each plane x paired with 2^-k j x: the power of two 2^k >= N scales
    // j x (exactly) to x's own size, so that F[x] does not carry the error
    // of a partner N times larger.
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
    std::vector<uint32_t> undecided[3];
    std::vector<double> weighted(N), total(N);
    std::vector<RowLimits> limits(N);
    using Correction = FftEngine::Run::Correction;
    using PlaneJob = FftEngine::Run::PlaneJob;
    // A plane's outputs left undecided with its spectrum (within t.e_f of
    // F, each of modulus at most the plane's sum) in spec_re/spec_im: both
    // parts of the correction computed at each, then the angles as they are.
    auto both_parts_at_outputs = [&](int p, const TransformError& t, const std::vector<RowLimits>& lim) {
        if (undecided[p].empty() || report.flag_all) return true;
        TransformError last = t;
        std::vector<uint32_t> listed;
        std::vector<Cx> found;
        if (report.corrections != FftCorrections::never) {
            ++report.corrected;
            const double e_ramp = ramp_error(t.e_f, m[p].total, N, ramp_sum_);
            last = {t.e_f, e_ramp, e_ramp};
            listed = undecided[p];
            if (!run.both_ramp_outputs(p, listed, def[p], m[p], last, lim, found)) return false;
            undecided[p] = run.collect_marks();
            // Blue's spectrum stays in spec_re/spec_im: the finer estimates
            // go there once all are made (each read its neighbours as they were).
            if (p == 2)
                for (size_t i = 0; i < listed.size(); ++i) {
                    b1re[listed[i] / N][listed[i] % N] = found[i].re;
                    b1im[listed[i] / N][listed[i] % N] = found[i].im;
                }
        }
        if (undecided[p].empty()) return true;
        auto estimate = [&](uint32_t u, uint32_t v, double& re, double& im) {
            const uint32_t i = u * N + v;
            const auto it = std::lower_bound(listed.begin(), listed.end(), i);
            const Cx X = it != listed.end() && *it == i ? found[size_t(it - listed.begin())] : run.spectrum(p, u, v);
            re = X.re, im = X.im;
        };
        if (!run.with_exact_angles(p, undecided[p], rowsums[p], def[p], m[p], last, lim, estimate)) return false;
        undecided[p] = run.collect_marks();
        return true;
    };
    bool ok = run.touch(b1re, b1im);
    if (pair_planes) {
        std::vector<double> pair_weighted[2] = {std::vector<double>(N), std::vector<double>(N)};
        std::vector<double> pair_total[2] = {std::vector<double>(N), std::vector<double>(N)};
        std::vector<RowLimits> pair_limits[2] = {std::vector<RowLimits>(N), std::vector<RowLimits>(N)};
        ok = ok && run.plane_pair_transform(x[0], x[1], b1re, b1im,
                                            [&] { return run.row_sums(b1re, b1im, 2, pair_weighted, pair_total); });
        const double frobenius = std::sqrt(PlaneSums::up(sums[0].sq + sums[1].sq));
        const double l1 = m[0].total + m[1].total;
        const double e_own = unpairing_error(transform_error(f, N, frobenius), l1);
        const double e_m = columns_error(f, N, frobenius, l1);
        for (int q = 0; ok && q < 2; ++q) {
            for (uint32_t u = 0; u < N; ++u)
                pair_limits[q][u] = row_limits(pair_weighted[q][u], pair_total[q][u], e_m, N);
            ok = run.add_ramp_limits(pair_limits[q]);
        }
        const TransformError t{e_own, -1, -1};
        const PlaneJob jobs[2] = {{0, def[0], m[0], t, pair_limits[0]}, {1, def[1], m[1], t, pair_limits[1]}};
        // Each thread's rows: red u, red -u, green u, green -u (re, im each).
        auto row_of = [&](int q, int r, uint32_t, unsigned w, double*& re, double*& im) {
            re = run.thread_scratch(w) + size_t(4 * q + 2 * r) * N;
            im = re + N;
        };
        ok = ok && run.every_output(
                       jobs, 2,
                       [&](uint32_t u, uint32_t ub, unsigned w) {
                           double* rows[8];
                           for (int i = 0; i < 8; ++i) rows[i] = run.thread_scratch(w) + size_t(i) * N;
                           unpair_rows(b1re[u], b1im[u], b1re[ub], b1im[ub], int(N), u == ub, rows);
                       },
                       row_of);
        for (int q = 0; q < 2; ++q) undecided[q] = run.collect_marks(q);
        for (int q = 0; ok && q < 2; ++q) ok = both_parts_at_outputs(q, t, pair_limits[q]);

        // Blue alone by half a transform, its u part bounded like theirs;
        // the rows -u of its spectrum mirrored from the rows u as they come.
        ok = ok && run.half_transform(x[2], b1re, b1im, weighted, total);
        const double frobenius_b = std::sqrt(PlaneSums::up(sums[2].sq));
        const double e_half = half_transform_error(f, N, frobenius_b);
        const double e_mb = 2 * columns_error(f, N / 2, frobenius_b, m[2].total);
        for (uint32_t u = 0; u < N; ++u) limits[u] = row_limits(weighted[u], total[u], e_mb, N);
        ok = ok && run.add_ramp_limits(limits);
        const TransformError tb{e_half, -1, -1};
        const PlaneJob job{2, def[2], m[2], tb, limits};
        ok = ok && run.every_output(
                       &job, 1,
                       [&](uint32_t u, uint32_t ub, unsigned) {
                           if (u != ub) mirror_row(b1re[u], b1im[u], b1re[ub], b1im[ub], N);
                       },
                       [&](int, int, uint32_t u, unsigned, double*& re, double*& im) {
                           re = b1re[u];
                           im = b1im[u];
                       });
        undecided[2] = run.collect_marks();
        ok = ok && both_parts_at_outputs(2, tb, limits);
    }

    for (int p = 0; !pair_planes && ok && p < 3; ++p) {
        const long double frobenius2 = sums[p].sq + sums[p].j2sq * (long double)down * down;
        const double l1 = m[p].total + m[p].j1 * down;
        ok = run.pair_transform(x[p], down, b1re, b1im, [&] { return run.row_sums(b1re, b1im, 1, &weighted, &total); });
        if (!ok) break;
        const double frobenius = std::sqrt(PlaneSums::up(frobenius2));
        const double e_own = unpairing_error(transform_error(f, N, frobenius), l1);
        const double e_m = columns_error(f, N, frobenius, l1);
        for (uint32_t u = 0; u < N; ++u) limits[u] = row_limits(weighted[u], total[u], e_m, N);
        const TransformError first{e_own, e_own * up, -1};
        TransformError last = first;
        const PlaneJob job{p, def[p], m[p], first, limits};
        ok = run.every_output(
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
        if (!ok) break;
        undecided[p] = run.collect_marks();
        const Correction how = run.correction_for(undecided[p]);
        if (how == Correction::at_outputs) {
            ++report.corrected;
            const double e_v = ramp_error(first_estimate_error(m[p], first, delta, N), m[p].total, N, ramp_sum_);
            last = {e_own, e_own * up, e_v};
            ok = run.ramp_outputs(p, undecided[p], def[p], m[p], last, limits, add_v_part);
            if (ok) undecided[p] = run.collect_marks();
        } else if (how == Correction::by_transform) {
            ++report.corrected;
            ok = run.make_second_buffer();
            double** b2re = run.b2re;
            double** b2im = run.b2im;
            ok = ok && run.filled_transform(
                [&](uint32_t j, double* __restrict re, double* __restrict im) {
                    const uint8_t* s = x[p][j];
                    for (uint32_t c = 0; c < N; ++c) {
                        re[c] = double(c) * double(s[c]);
                        im[c] = 0.0;
                    }
                },
                b2re, b2im);
            const double e_c = unpairing_error(transform_error(f, N, std::sqrt(PlaneSums::up(sums[p].c2sq))), m[p].c1);
            last = {e_own, e_own * up, e_c};
            ok = ok && run.listed_outputs(p, undecided[p], def[p], m[p], last, limits,
                                          [&](uint32_t u, uint32_t v, double& re, double& im) {
                                              // c x is real: no unpairing
                                              add_v_part(u, v, at(b2re, b2im, u, v), re, im);
                                          });
            if (ok) undecided[p] = run.collect_marks();
        }
        if (ok && !undecided[p].empty() && !report.flag_all) {
            ok = run.with_exact_angles(p, undecided[p], rowsums[p], def[p], m[p], last, limits,
                                       [&](uint32_t u, uint32_t v, double& re, double& im) {
                                           re = b1re[u][v];
                                           im = b1im[u][v];
                                       });
            if (ok) undecided[p] = run.collect_marks();
        }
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
// The magnitude images are centred already; a stop is heard until the
// planes are written.
bool finish(Dft& dft, EnginePlan& plan) { return !dft.stop_requested() && dft.fill_on(plan.team()); }

}  // namespace

const EngineOps kFftOps = {"fft", false, no_column_pass, row_pass, finish};
