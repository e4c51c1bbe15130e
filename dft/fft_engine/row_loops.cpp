// The fft engine's row loops (row_loops.h).
#include "row_loops.h"

#include <algorithm>
#include <cmath>

namespace fft_engine {

// Where the processor has them, wider vectors: the x86-64-v4 set (AVX-512
// with its byte, word and 256-bit forms) packs the decisions' bytes in a
// few instructions, which avx512f alone does not. None of these loops is
// built with fused multiply-adds (-ffp-contract=off holds for the clones).
// The loader picks among the clones, not vector_sets.h: they are plain
// loops that the compiler vectorises for each target within this one file,
// and their widest target asks more of the processor (x86-64-v4) than the
// avx512f of vector_sets.h. Picking them ourselves would mean building this
// file three times, with flags of its own each time.
#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__)
#define KELVANE_WIDE_VECTORS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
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

KELVANE_WIDE_VECTORS
uint64_t row_spread(const uint8_t* row, uint32_t n, uint32_t m) {
    uint64_t s = 0;
    for (uint32_t c = 0; c < n; ++c) {  // vectorises
        const int32_t d = int32_t(row[c]) - int32_t(m);
        s += uint32_t(d < 0 ? -d : d);
    }
    return s;
}

KELVANE_WIDE_VECTORS
void first_estimates(double* __restrict ur, double* __restrict ui, double* __restrict br, double* __restrict bi, int n,
                     double u, double ubar, double delta, double scale) {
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

namespace {

// One output's byte from its estimate and bound, -1 where undecided (see
// decide_row).
inline int16_t decided_byte(double re, double im, double bound, double limit, double inv_n) {
    const double magnitude = std::sqrt(re * re + im * im);
    const double room = margin(magnitude, 0, bound);
    const double hi = magnitude + room, lo = magnitude - room;
    double k = (hi * inv_n + 0x1p52) - 0x1p52;
    k = k * limit > hi ? k - 1 : k;
    k = (k + 1) * limit <= hi ? k + 1 : k;
    const bool decided = (k == 0) | (k * limit < lo);
    return int16_t(decided ? output_byte(int(k)) : -1);
}

}  // namespace

// The same with the bound of each output (FirstRowBound).
KELVANE_WIDE_VECTORS
int decide_row_first(const double* xre, const double* xim, const FirstRowBound& b, const double* column_zero,
                     const double* column_peak, const double* column_root, const double* weights, int v0, int v1, int n,
                     int16_t* __restrict out) {
    const double limit = double(n), inv_n = 1 / limit;
    const FirstRowBound c = b;  // a local copy: no store to out may change it
    int undecided = 0;
    for (int v = v0; v < v1; ++v) {  // signed: its conversion to double vectorises
        const int16_t byte = decided_byte(
            xre[v], xim[v], c(uint32_t(v), column_zero[v], column_peak[v], column_root[v], weights[v]), limit, inv_n);
        out[v] = byte;
        undecided += byte < 0 ? 1 : 0;
    }
    return undecided;
}

// decide() for the outputs [v0, v1) of a row of estimates with bound b(v)
// into out[v], all in doubles: k = floor(hi / N) from the nearest integer
// to hi (1/N) (adding and taking away 2^52; hi / N <= (T + margin) / N <
// 256 N is far below 2^52), within one of it, settled by exact products
// (k N < 2^53) as there. Each decided output's picture byte 2 k modulo 256
// (k < 2^31); undecided outputs: -1, and their count returned.
KELVANE_WIDE_VECTORS
int decide_row(const double* xre, const double* xim, Poly b, int v0, int v1, int n, int16_t* __restrict out) {
    const double limit = double(n), inv_n = 1 / limit;
    int undecided = 0;
    for (int v = v0; v < v1; ++v) {  // signed: its conversion to double vectorises
        const int16_t byte = decided_byte(xre[v], xim[v], b(double(v)), limit, inv_n);
        out[v] = byte;
        undecided += byte < 0 ? 1 : 0;
    }
    return undecided;
}

// peak[v] = max(peak[v], |row[v]|^2) over a row (n steps).
KELVANE_WIDE_VECTORS
void note_row_peaks(const double* re, const double* im, uint32_t n, double unit, double* __restrict peak,
                    double* __restrict energy) {
    const double inverse = 1 / unit;  // a power of two: exact
    for (uint32_t v = 0; v < n; ++v) {
        const double s = re[v] * re[v] + im[v] * im[v];
        peak[v] = std::max(peak[v], s);
        energy[v] += std::ceil(s * inverse) * unit;
    }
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
void mirror_row(const double* __restrict ur, const double* __restrict ui, double* __restrict br, double* __restrict bi,
                uint32_t n) {
    br[0] = ur[0], bi[0] = -ui[0];
    for (uint32_t v = 1; v < n; ++v) br[v] = ur[n - v], bi[v] = -ui[n - v];
}

// A part of a complex product rounds as ramp_dot's do: the two products,
// then their difference or sum, then the sum with what came before. Each
// output gathers from the row on its own; not vectorised: the compiler's
// gathers of lanes from scalar loads, and their spills, cost more than the
// scalar loop. (Output by output over a few rows instead, for the weights
// that follow one another, was slower: every row of a few is another page.)
// (Only GCC makes those gathers, and only GCC knows the attribute.)
#if defined(__clang__)
#define KELVANE_SCALAR_LOOP
#else
#define KELVANE_SCALAR_LOOP __attribute__((optimize("no-tree-vectorize")))
#endif
namespace {
template <int Part>
KELVANE_SCALAR_LOOP void terms_of_part(const double* pr, const double* pi, const double* qr, const double* qi,
                                       uint32_t n, const uint32_t* col, const uint32_t* base, size_t m,
                                       const double* wr, const double* wi, double* __restrict ar,
                                       double* __restrict ai) {
    for (size_t i = 0; i < m; ++i) {
        const uint32_t c = col[i];
        Cx F{pr[c], pi[c]};
        if constexpr (Part >= 0) {
            const uint32_t mc = c ? n - c : 0;
            F = Part == 0 ? real_part_of(F, Cx{qr[mc], qi[mc]}) : imaginary_part_of(F, Cx{qr[mc], qi[mc]});
        }
        const double cr = wr[base[i]], ci = wi[base[i]];
        ar[i] += F.re * cr - F.im * ci;
        ai[i] += F.re * ci + F.im * cr;
    }
}
}  // namespace

void column_terms(const double* pr, const double* pi, const double* qr, const double* qi, uint32_t n, int part,
                  const uint32_t* col, const uint32_t* base, size_t m, const double* wr, const double* wi,
                  double* __restrict ar, double* __restrict ai) {
    switch (part) {
    case 0:
        terms_of_part<0>(pr, pi, qr, qi, n, col, base, m, wr, wi, ar, ai);
        break;
    case 1:
        terms_of_part<1>(pr, pi, qr, qi, n, col, base, m, wr, wi, ar, ai);
        break;
    default:
        terms_of_part<-1>(pr, pi, qr, qi, n, col, base, m, wr, wi, ar, ai);
        break;
    }
}

}  // namespace fft_engine
