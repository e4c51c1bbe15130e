// The a priori error bounds of the fft engine, per output (u, v) of one
// plane. Notation: x[j][c] the plane's samples (row j, column c), N the side,
// eps = 2^-53 the unit roundoff, gamma_k = k eps / (1 - k eps) (Higham,
// "Accuracy and Stability of Numerical Algorithms", 2nd ed., section 3.1), C
// the double kAngleFactor taken as an exact real, and
//   X_true[u][v] = sum_{j,c} x[j][c] exp(-i C (j u + c v) / N)
// the exact value of the definition's sum. Two bounds meet there:
//   |X_def - X_true| <= DefinitionBound::row(u)(v) X_def: what the per-term kernels give
//   |X_est - X_true| <= estimate_row(u)(v)       X_est: what the FFT path gives
// and an output byte is proven when |X_est| +- (both + the magnitudes' own
// roundings) holds no multiple of N from N up (see decide()).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "correctly_rounded_trig.h"
#include "fft_tables.h"

namespace fft_engine {

constexpr double kEps = 0x1p-53;

inline double gamma_k(double k) { return k * kEps / (1 - k * kEps); }

// |sin_cos(a) - exact(a)| for every angle the kernels make (a < C N, N up
// to the reader's largest side, 26754): the engine's sine and cosine are
// correctly rounded (correctly_rounded_trig.h), so each is within half an
// ulp of its exact value, and values of modulus below 1 have an ulp of at
// most 2^-53 (an exact 1 or 0, at a = 0, is no error at all). Proven, not
// measured; trig_test checks the rounding against MPFR.
constexpr double kTrigBudget = 0x1p-54;

// Everything about one plane that the bounds need, exact integers summed
// into long double and rounded up (see PlaneSums in plane_sums.h).
struct PlaneMoments {
    double total;       // T = sum x
    double j1, c1;      // sum j x, sum c x
    double j2, c2, jc;  // sum j^2 x, sum c^2 x, sum j c x
    // About the rows' means (DefinitionBound::rounding_near_means), m_j row
    // j's mean rounded to an integer (PlaneSums::row_mean): spread =
    // sum_j (N - j) sum_c |x[j][c] - m_j|, mean = the plane's mean rounded
    // to an integer, deviation = sum_j |m_j - mean|; spread < 0: not known.
    double spread = -1, mean = 0, deviation = 0;
};

// A bound along one row of outputs: c0 + v (c1 + v c2), all nonnegative.
struct Poly {
    double c0, c1, c2;
    double operator()(double v) const { return c0 + v * (c1 + v * c2); }
};

// What is known of one row u of a plane's column spectrum
//   Y(u, t) = sum_j x[j][t] omega^(j u)   (omega = exp(-2 pi i / N), exact)
// from the engine's column transforms (see row_limits below):
//   weighted >= sum_t t |Y(u, t)|,   total >= sum_t |Y(u, t)|.
// Both bound a whole row of outputs at once: |F[c x](u, v)| =
// |sum_t t Y(u, t) omega^(t v)| <= weighted for every v, and the
// definition's row pass sums N values of about Y(u, .). For u != 0 they are
// far below the plane's sums (sum c x and T), which bound every row alike.
// kNoRowLimits: nothing known, the plane's sums alone.
struct RowLimits {
    double weighted, total;
    double ramp = 1e308;  // >= |F[j x](u, v)| for every v (ramp_limits), 1e308: not known
};
constexpr RowLimits kNoRowLimits = {1e308, 1e308, 1e308};

// Exact products without FMA (Dekker): a b = p + two_product_error(a, b, p)
// exactly, for p = fl(a b) in the range of the angles (no overflow or
// underflow); needs every product and sum rounded to double on its own.
inline void split_for_product(double a, double& hi, double& lo) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}
inline double two_product_error(double a, double b, double p) {
    double ah, al, bh, bl;
    split_for_product(a, ah, al);
    split_for_product(b, bh, bl);
    return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// An upper bound on |a_hat - a| for the kernel's angle a_hat =
// fl(fl(fl(j C) k) / N) and a = C j k / N exactly, which the worst case
// gamma_3 a over-states several times. With p1 = fl(j C) = j C - e1,
// p2 = fl(p1 k) = p1 k - e2 (e1, e2 exact by two_product_error) and the
// remainder r = p2 - a_hat N (exact: a_hat N = h + l, h within a few
// units of p2, so p2 - h is exact by Sterbenz, and r = (p2 - h) - l rounds
// at most once, by eps |r|), a - a_hat = (r + e2 + e1 k) / N. The three
// sums and the product e1 k round at most 4 times, each by eps of the
// moduli at most: the bound adds 5 eps (|r| + |e2| + |e1 k|), and the
// division and its result round up by far more than their last two
// roundings.
inline double angle_deviation(uint32_t j, uint32_t k, uint32_t n, double C) {
    const double J = double(j), K = double(k), N = double(n);
    const double p1 = J * C, e1 = two_product_error(J, C, p1);
    const double p2 = p1 * K, e2 = two_product_error(p1, K, p2);
    const double a_hat = p2 / N;
    const double h = a_hat * N, r = (p2 - h) - two_product_error(a_hat, N, h);
    const double e1k = e1 * K;
    const double t = std::fabs((r + e2) + e1k);
    const double slack = 5 * kEps * (std::fabs(r) + std::fabs(e2) + std::fabs(e1k));
    return (t + slack) / N * (1 + 1e-12) + 1e-300;
}

// The angle part of the column pass's errors through the row pass as a
// whole (FftEngine::Run::with_exact_angles has the derivation): with
// squares >= sum_j d_j^2 (d_j = a_hat(j, u) - a(j, u)) and
// energy >= sum_u' |F(u', v)|^2 (F the exact 2-D DFT with omega),
//   |A(u, v)| <= sqrt(squares) (sqrt(energy / N) + delta v sum c x).
// delta: delta_hat (within gamma_2 of delta); c1: sum c x rounded up.
inline double whole_angle_bound(double squares, double energy, uint32_t n, double delta, uint32_t v, double c1) {
    return std::sqrt(squares) * (std::sqrt(energy / double(n)) + delta * (1 + 1e-9) * double(v) * c1) * (1 + 1e-9);
}

// |X_def - X_true|, per output (u, v).
// A term's angle a = ((j C) k) / N carries three roundings, so
// |a_hat - a| <= gamma_3 a = gamma_3 C j k / N; the exact kernel moves by
// |exp(-i a_hat) - exp(-i a)| = 2 |sin((a_hat - a) / 2)| <= |a_hat - a| (the
// chord is shorter than the arc), the rounding of cos and sin adds at most
// kTrigBudget to each, so the computed kernel is within
// gamma_3 C j k / N + sqrt(2) B of exp(-i a) as a complex number
// (B = kTrigBudget).
// Column pass, output row u, column c: weighting that by the samples,
//   sum_j |kernel error| x[j][c] <= gamma_3 (C / N) u sum_j j x[j][c] + sqrt(2) B colsum[c],
// and the products and the ordered sum of N terms add at most gamma_N
// colsum[c] per part (Higham, section 3.1). More closely: each product
// rounds by eps |x cos| <= eps (1 + B) x[j][c], and the sum starts from
// +0.0, so its k-th addition (k = 1 .. N - 1) rounds by eps times a partial
// sum of modulus at most (1 + gamma_(N+1)) (1 + B) sum_(j <= k) x[j][c]:
// together at most eps (1 + 1e-9) sum_j (N + 1 - j) x[j][c] per part, and
// sqrt(2) times that for the complex value. Over all c:
//   sum_c |S_hat[u][c] - S_true[u][c]| <= col(u)
//     = sqrt(2) (eps (1 + 1e-9) ((N + 1) T - sum j x) + B T) + gamma_3 (C / N) u sum j x
// (with sum j x taken from below there), and per column, with j < N and
// the coarser gamma_N, |S_hat - S_true| <= abar(u) colsum[c],
//   abar(u) = sqrt(2) (gamma_N + gamma_3 C u + B).
// Row pass, output v, inputs S_hat[u][t]: the kernel error weighted by
// them gives
//   gamma_3 (C / N) v sum_t t |S_hat[u][t]| + sqrt(2) B sum_t |S_hat[u][t]|;
// term_re = c xr + s xi is two roundings and the ordered sum N - 1 more,
// gamma_(N+1) sum (|xr| + |xi|) per part, 2 gamma_(N+1) (1 + B) sum |S_hat|
// together (|cos| <= 1 + B, kept though a correctly rounded cosine never
// exceeds 1); and the column pass's
// errors pass through the exact kernel (modulus 1) as col(u). So, with
// Lhat(u) >= sum_t t |S_hat[u][t]| and Mhat(u) >= sum_t |S_hat[u][t]|,
//   |X_def - X_true| <= col(u) + gamma_3 (C / N) v Lhat(u)
//                       + (sqrt(2) B + 2 gamma_(N+1) (1 + B)) Mhat(u).
// |S_hat| <= (1 + abar) colsum[t] gives Lhat = (1 + abar) sum c x and
// Mhat = (1 + abar) T for every row; the row's limits give more for most:
// |S_hat - S_true| <= abar colsum[t] as above, and S_true, the column sums
// with C, differs from Y by |sum_j x (exp(i delta j u) - 1) omega^(j u)| <=
// delta u sum_j j x[j][t] (delta = (2 pi - C) / N, below), so
//   Lhat = weighted + delta u sum j c x + abar sum c x,
//   Mhat = total + delta u sum j x + abar T,
// the smaller of the two taken. The column pass's angle term may also be
// taken term by term: sum_c sum_j x[j][c] |a_hat(j, u) - a(j, u)| =
// sum_j rowsum[j] |a_hat - a|, with angle_deviation below (the engine does
// that for the rows that still hold undecided outputs, N steps each). C < 2 pi
// is used for C throughout.
class DefinitionBound {
public:
    DefinitionBound(const PlaneMoments& m, uint32_t n, double delta) : m_(m) {
        const double r2 = std::sqrt(2.0), B = kTrigBudget;
        gn_ = gamma_k(n);
        g3_ = gamma_k(3);
        // sum j x from below: m.j1 is rounded up by far less than 3e-9.
        const double j1_low = m.j1 * (1 - 3e-9);
        col0_ = r2 * (kEps * (1 + 1e-9) * ((double(n) + 1) * m.total - j1_low) + B * m.total) * (1 + 1e-12);
        col1_ = g3_ * kTwoPiUp / n * m.j1;
        per_l_ = g3_ * kTwoPiUp / n;
        per_m_ = r2 * B + 2 * gamma_k(double(n) + 1) * (1 + B);
        delta_up_ = delta * (1 + 1e-9);  // delta_hat within gamma_2 of delta
    }
    // The column pass's rounding term (col0 above) of row u once more,
    // with the partial sums taken about the rows' means: with x[j][c] =
    // m_j + r[j][c] (m_j the row's mean rounded to an integer) and m any
    // constant, a partial sum of column c is
    //   R_k = sum_(j<=k) x[j][c] k_j = m sum_(j<=k) k_j + sum_(j<=k) (m_j - m) k_j + sum_(j<=k) r[j][c] k_j,
    // k_j the computed kernel (modulus at most 1 + B), so
    //   |R_k| <= m G + (1 + B) (V + sum_(j<=k) |r[j][c]|),   V = sum_j |m_j - m|,
    // G >= |sum_(j<=k) k_j| for every k: the exact kernel's geometric sum,
    // |sum_(j<=k) exp(-i j theta)| <= 1 / sin(theta / 2) (theta = C u / N,
    // 0 < theta / 2 < pi), plus sum_j |a_hat_j - a_j| and (k + 1) sqrt(2) B
    // for the computed angles and roundings. Each addition rounds by eps of
    // its partial sum, and the computed partial sum is within
    // gamma_N (1 + B) sum_(j<=k) x of R_k; over the N - 1 additions and the
    // N columns, per part,
    //   eps (T + (1 + B) (sum_j (N - j) sum_c |r[j][c]| + N^2 V) + N^2 m G + gamma_N N T),
    // in place of eps ((N + 1) T - sum j x). For a noisy picture the samples'
    // distances from their row's mean are about half the samples.
    // m and V: PlaneMoments::mean and deviation. C: the angle factor;
    // angle_abs >= sum_j |a_hat_j - a_j|. < 0 where not known.
    double rounding_near_means(uint32_t u, uint32_t n, double C, double angle_abs) const {
        if (m_.spread < 0 || u == 0 || angle_abs < 0) return -1;
        const double N = double(n), B = kTrigBudget, m = m_.mean, V = m_.deviation;
        // sin(C u / 2N) from below. The argument rounds twice (within
        // 2.3e-16 of itself, below pi, so the sine moves by at most 7.3e-16)
        // and the sine is correctly rounded (half an ulp); the value is at
        // least about pi / N (above 1.1e-4 up to the largest side), so together
        // well below 1e-9 of it.
        double s, c;
        trig::sin_cos(C * double(u) / (2 * N), s, c);
        s = s * (1 - 1e-9) - 1e-300;
        if (!(s > 0)) return -1;
        const double G = (1 / s + angle_abs + N * std::sqrt(2.0) * B) * (1 + 1e-12);
        const double part = m_.total + (1 + B) * (m_.spread + N * N * V) + N * N * m * G + gn_ * N * m_.total;
        return std::sqrt(2.0) * (kEps * (1 + 1e-9) * part + B * m_.total) * (1 + 1e-12);
    }
    // The column pass's angle term of row u at its worst, gamma_3 (C / N) u sum j x.
    double worst_angles(uint32_t u) const { return col1_ * double(u) * (1 + 1e-12); }
    // Along row u, a polynomial in v. angle_sum >= 0: a bound on
    // sum_j rowsum[j] |a_hat(j, u) - a(j, u)| (rowsum[j] = sum_c x[j][c]),
    // the column pass's angle term without the worst case; rounding >= 0:
    // rounding_near_means(u).
    Poly row(uint32_t u, const RowLimits& y = kNoRowLimits, double angle_sum = -1, double rounding = -1) const {
        const double U = double(u);
        const double abar = std::sqrt(2.0) * (gn_ + g3_ * kTwoPiUp * U + kTrigBudget);
        const double lhat = std::min((1 + abar) * m_.c1, y.weighted + delta_up_ * U * m_.jc + abar * m_.c1);
        const double mhat = std::min((1 + abar) * m_.total, y.total + delta_up_ * U * m_.j1 + abar * m_.total);
        const double up = 1 + 1e-12;
        const double angles = angle_sum >= 0 ? std::min(col1_ * U, angle_sum) : col1_ * U;
        const double col0 = rounding >= 0 ? std::min(col0_, rounding) : col0_;
        return {((col0 + angles) + per_m_ * mhat) * up, per_l_ * lhat * up, 0.0};
    }

    static constexpr double kTwoPiUp = 6.283185307179587;  // above 2 pi > C

private:
    PlaneMoments m_;
    double gn_, g3_, col0_, col1_, per_l_, per_m_, delta_up_;
};

// The angle factor's distance from 2 pi, per unit of j u + c v:
// delta = (2 pi - C) / N > 0. 2 pi = kTwoPiHi + kTwoPiLo exactly to 106 bits;
// kTwoPiHi - C is exact (Sterbenz), adding kTwoPiLo and dividing by N round
// twice: delta_hat = delta (1 + t), |t| <= gamma_2.
constexpr double kTwoPiHi = 6.283185307179586232;
constexpr double kTwoPiLo = 2.4492935982947064e-16;

// The FFT path. With omega = exp(-2 pi i / N),
//   exp(-i C m / N) = omega^m exp(i delta m),   m = j u + c v,
// and |exp(i e) - 1 - i e| <= e^2 / 2, so
//   X_true = F[x] + i delta (u F[j x] + v F[c x]) + R,
//   |R| <= (delta^2 / 2) sum x (j u + c v)^2
//        = (delta^2 / 2) (u^2 sum j^2 x + 2 u v sum j c x + v^2 sum c^2 x),
// F the exact 2-D DFT. The engine computes F[x], F[j x] and F[c x] from
// 2-D transforms of paired real planes (y = a + i b gives F[a] and F[b] as
// (Y(k) + conj Y(-k)) / 2 and (Y(k) - conj Y(-k)) / 2i). Errors:
//  - a 2-D transform, columns then rows, each 1-D transform within
//    f = Plan::error_factor() of its input's 2-norm: the rows' inputs are
//    the computed columns, whose Frobenius norm is at most
//    sqrt(N) ||z||_F (1 + f) (Parseval), and the column errors pass through
//    the exact row transforms scaled by sqrt(N) (unitary times sqrt(N)):
//      ||Y_hat - Y||_F <= sqrt(N) f (2 + f) ||z||_F =: E_Y,
//    a bound on every single output too;
//  - unpairing: the two errors average (at most E_Y), the sum or
//    difference rounds once, relative eps of |P| + |Q| <= 2 (L1 + E_Y), L1
//    the input's 1-norm (every output's modulus is at most L1):
//      E_part = E_Y + 2 eps (L1 + E_Y);
//  - the correction i delta_hat (u A + v B) from A ~ F[j x], B ~ F[c x]:
//    the errors of A and B give delta (u E_A + v E_B); the products u A, v B,
//    their sum, delta_hat and the product with it give gamma_6 per part,
//    sqrt(2) gamma_6 delta (u |A| + v |B|) together, |A| <= sum j x + E_A;
//  - the sum F + correction rounds once per part: eps |X_est| per part
//    (counted with the magnitudes' roundings in decide()).
// The correction's v part may also be left out: the estimate is then off
// by at most delta v |F[c x](u, v)| more, and |F[c x](u, v)| <= the row's
// limit (RowLimits::weighted, at most sum c x). The engine pairs every
// plane x with 2^-k j x, so F[x] and F[j x] come out of one transform, and
// leaves the v part out at first; it computes it only for the outputs that
// this leaves undecided, at the outputs when they are few, else from a
// transform of c x.
struct TransformError {
    double e_f;  // E_part of the plane's own transform
    double e_a;  // E_part of F[j x]; < 0: not computed, left out of the estimate
    double e_b;  // E_part of F[c x]; < 0: likewise
};

// The correction terms at single outputs, from the plane's own spectrum.
// For a fixed v let y_j = sum_c x[j][c] omega^(c v), so F(u, v) =
// sum_j y_j omega^(j u) and y_j = (1/N) sum_u' F(u', v) omega^(-j u'). Then
//   F[j x](u, v) = sum_j j y_j omega^(j u) = sum_m w_m F(u - m, v)   (indices mod N),
//   w_m = (1/N) sum_j j omega^(j m):  w_0 = (N - 1) / 2, and for m != 0, with
//   z = omega^m (z^N = 1), sum_j j z^j = N / (z - 1), so
//   w_m = 1 / (z - 1) = -1/2 + (i/2) cot(pi m / N),   |w_m| = 1 / (2 sin(pi m / N)).
// F[c x](u, v) = sum_m w_m F(u, v - m) the same way along the row. So one
// output's correction costs 2N products of the estimates it already has.
// Error of A_hat = fl(sum_m F_hat_m w_hat_m) against A = sum_m F_m w_m, with
// |F_hat_m - F_m| <= e_f (the plane's E_part), |F_hat_m| <= T + e_f (every
// output's modulus is at most T = sum x), and |w_hat_m - w_m| <= tau |w_m|
// (the table's error, see kRampTableError), so |w_m| <= (1 + 2 tau) |w_hat_m|:
//   A_hat - A = [fl(sum F_hat w_hat) - sum F_hat w_hat] + sum F_hat (w_hat - w) + sum (F_hat - F) w.
// A part of a complex product, ac - bd, rounds three times (gamma_2 of
// |a c| + |b d| <= |F_hat| |w_hat|, Cauchy-Schwarz); the N terms summed in
// any order add gamma_(N-1) of their moduli: gamma_(N+1) per part, so the
// first term is at most sqrt(2) gamma_(N+1) sum |F_hat| |w_hat|; the second
// tau (1 + 2 tau) sum |F_hat| |w_hat|; the third e_f (1 + 2 tau) W, with
// W = sum_m |w_hat_m|. Together
//   |A_hat - A| <= (1 + 2 tau) W (e_f + (sqrt(2) gamma_(N+2) + tau) (T + e_f)).
// It enters the estimate multiplied by delta u (delta < 2e-12 / N), so these
// generous constants cost nothing.
constexpr double kRampTableError = 0x1p-30;  // tau

// cos(pi k / N) and sin(pi k / N) for 0 < k < N in long double, from the
// FFT's own roots (fft::unit_root: each part within 16 units of 2^-64, the
// same bits on every platform, and far cheaper than the library's long
// double sine with its argument reduction). sin(pi k / N) >= 2 / N there,
// so each of 1 / sin and cos / sin is within about 20 N 2^-64 relative.
inline void half_turn_root(uint32_t n, uint32_t k, long double& c, long double& s) {
    const fft::LdComplex z = fft::unit_root(k, 2 * uint64_t(n));  // exp(-i pi k / N)
    c = z.re;
    s = -z.im;
}

// The imaginary part of w_k, (1/2) cot(pi k / N) for 0 < k < N: within
// about 20 N 2^-64 relative, and 2^-53 more for the rounding to double:
// below 2^-40 relative for any N up to 2^20, far inside kRampTableError
// (fft_engine_test checks it).
inline double ramp_weight_im(uint32_t n, uint32_t k) {
    long double c, s;
    half_turn_root(n, k, c, s);
    return double(0.5L * c / s);
}

// |w_m| rounded up: (N - 1) / 2 for m = 0, else 1 / (2 sin(pi m / N)), within
// about 20 N 2^-64 relative (half_turn_root) and one rounding to double.
inline double ramp_weight_modulus(uint32_t n, uint32_t m) {
    if (m == 0) return double(0.5L * ((long double)n - 1)) * (1 + 1e-12);
    long double c, s;
    half_turn_root(n, m, c, s);
    return double(0.5L / s) * (1 + 1e-12);
}

inline double ramp_error(double e_f, double total, uint32_t n, double weight_sum) {
    const double tau = kRampTableError;
    return (1 + 2 * tau) * weight_sum * (e_f + (std::sqrt(2.0) * gamma_k(double(n) + 2) + tau) * (total + e_f)) *
           (1 + 1e-12);
}

// All of it along row u as a polynomial in v.
inline Poly estimate_row(const PlaneMoments& m, const TransformError& t, double delta, uint32_t u,
                         const RowLimits& y = kNoRowLimits) {
    const double U = double(u), d2 = delta * delta, up = 1 + 1e-12;
    const double g = std::sqrt(2.0) * gamma_k(6);
    const double a = t.e_a < 0 ? delta * U * std::min(m.j1, y.ramp) : delta * U * (t.e_a + g * (m.j1 + t.e_a));
    const double b = t.e_b < 0 ? delta * std::min(m.c1, y.weighted) : delta * (t.e_b + g * (m.c1 + t.e_b));
    // R: (delta^2 / 2) (u^2 sum j^2 x + 2 u v sum j c x + v^2 sum c^2 x)
    return {(t.e_f + a + 0.5 * d2 * U * U * m.j2) * up, (b + d2 * U * m.jc) * up, 0.5 * d2 * m.c2 * up};
}

// The u part bounded instead of computed, by every row's limits: with
// Y'(u, t) = sum_j j x[j][t] omega^(j u), the column spectrum of j x, the
// ramp weights along u (as for the correction terms above) give
// Y'(u, t) = sum_m w_m Y(u - m, t), so for every v
//   |F[j x](u, v)| = |sum_t Y'(u, t) omega^(t v)| <= sum_t |Y'(u, t)|
//                  <= sum_m |w_m| sum_t |Y(u - m, t)| <= sum_m |w_m| total(u - m),
// |w_0| = (N - 1) / 2, |w_m| = 1 / (2 sin(pi m / N)), indices mod N. Most of
// a picture's spectrum sits in row 0, so this is about T N / (2 pi u) for
// small u and T / 2 past the middle, where sum j x is T N / 2.
// weights[k] >= |w_(N-1-k)| (the table reversed, rounded up), total2[k] =
// rows[k mod N].total for k < 2N, so that row u's sum runs forward; N
// nonnegative products summed in any order: within gamma_(N+1) of exact.
inline double ramp_limit(const double* weights, const double* total2, uint32_t n, uint32_t u) {
    const double* t = total2 + u + 1;  // m = N - 1 - k: total(u - m) = total2[u + 1 + k]
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += weights[k] * t[k];
        s1 += weights[k + 1] * t[k + 1];
        s2 += weights[k + 2] * t[k + 2];
        s3 += weights[k + 3] * t[k + 3];
    }
    for (; k < n; ++k) s0 += weights[k] * t[k];
    return ((s0 + s1) + (s2 + s3)) * (1 + 2 * gamma_k(double(n) + 1)) * (1 + 1e-12);
}

// Both bounds along row u, B(u, v) = c0 + v (c1 + v c2): the sum of the two
// polynomials above, its nonnegative coefficients rounded up by far more than
// the few roundings of summing and evaluating them in another order.
struct RowBound {
    Poly p;
    RowBound(const DefinitionBound& def, const PlaneMoments& m, const TransformError& t, double delta, uint32_t u,
             const RowLimits& y = kNoRowLimits, double angle_sum = -1, double rounding = -1) {
        const Poly d = def.row(u, y, angle_sum, rounding), e = estimate_row(m, t, delta, u, y);
        const double up = 1 + 1e-9;
        p = {(d.c0 + e.c0) * up, (d.c1 + e.c1) * up, (d.c2 + e.c2) * up};
    }
    double operator()(uint32_t v) const { return p(double(v)); }
};

// The first estimate's bound output by output, for the estimate that
// leaves out both parts of the correction (TransformError with e_a, e_b <
// 0): there the left-out terms delta u |F[j x](u, v)| and delta v
// |F[c x](u, v)| dominate the bound, and the row's limits above bound
// them by sums over whole rows of the column spectra, which for noise are
// about sqrt(N) ln N times the values themselves (the count of outputs they
// leave undecided grew as N^3.7). By the ramp weights (as for the
// correction terms above), exactly,
//   F[j x](u, v) = sum_m w_m F(u - m, v),   F[c x](u, v) = sum_m w_m F(u, v - m),
// so, taking the term at u - m = 0 (v - m = 0) apart, with W >= sum_m |w_m|,
//   |F[j x](u, v)| <= |w_u| |F(0, v)| + W max_(u' != 0) |F(u', v)|,
//   |F[c x](u, v)| <= |w_v| |F(u, 0)| + W max_(v' != 0) |F(u, v')|,
// W about (N / pi) ln N + N / 2. For noise (sigma the samples' spread)
// this is some ten times N^2 sigma, where |F[j x]| is about N^2 sigma /
// sqrt(3) and the row's limit about N^2.5 ln N sigma / pi. The
// engine has the columns' greatest moduli from the transform's row pass
// (column_zero >= |F(0, v)|, column_peak >= max_(u' != 0) |F(u', v)|, per
// column v) and the row's from the row itself (row_zero >= |F(u, 0)|,
// row_peak >= max_(v' != 0) |F(u, v')|). Each part is the smaller of this
// and the row's limit.
// The column pass's angle term of DefinitionBound::row likewise: through
// the row pass as a whole (whole_angle_bound) it is at most
//   ||d(u)||_2 (sqrt(energy(v) / N) + delta v sum c x),
// and |d_j| <= gamma_3 C j u / N (the worst case of DefinitionBound) gives
// ||d(u)||_2 <= gamma_3 (C / N) u sqrt(sum_(j<N) j^2), sum_(j<N) j^2 =
// (N - 1) N (2N - 1) / 6, with column_root[v] >= sqrt(energy(v) / N) from
// the transform's row pass too. For noise sqrt(energy / N) is about N sigma
// where the worst case takes sum j x / sqrt(N / 3), about N^2.5 mean: some
// hundred times less at 8192, and sqrt(N) times less at every side. The
// smaller of the two is taken; the rest of estimate_row and
// DefinitionBound::row as they are. All terms are nonnegative and each rounds a few times, far
// inside the factor 1 + 1e-9, which also covers delta_hat's gamma_2.
struct FirstRowBound {
    Poly rest;           // both bounds along the row without the two left-out parts
    double du;           // delta u
    double a_row;        // the row's limit on |F[j x](u, v)|: min(sum j x, ramp)
    double wu;           // >= |w_u|
    double w_sum;        // W
    double dv;           // delta (times v)
    double b_row;        // the row's limit on |F[c x](u, v)|: min(sum c x, weighted)
    double bz;           // |w_v| times this: row_zero
    double bp;           // W row_peak
    double angle_row;    // the angle term at its worst along the row
    double angle_norm;   // >= ||d(u)||_2
    double angle_slope;  // delta sum c x
    // At column v: z = column_zero[v], p = column_peak[v], r = column_root[v], wv >= |w_v|.
    double operator()(uint32_t v, double z, double p, double r, double wv) const {
        const double V = double(v);
        const double a = std::min(a_row, wu * z + w_sum * p), b = std::min(b_row, wv * bz + bp);
        const double angles = std::min(angle_row, angle_norm * (r + angle_slope * V));
        return (((rest(V) + angles) + du * a) + (dv * V) * b) * (1 + 1e-9);
    }
};

// ||d(u)||_2 <= gamma_3 (C / N) u sqrt(sum_(j<N) j^2), as above.
inline double worst_angle_norm(uint32_t n, uint32_t u) {
    const double N = double(n);
    const double squares = (N - 1) * N * (2 * N - 1) / 6;  // exact below 2^53
    return gamma_k(3) * DefinitionBound::kTwoPiUp / N * double(u) * std::sqrt(squares) * (1 + 1e-12);
}

// wu >= |w_u|, w_sum >= sum_m |w_m|; row_zero, row_peak as above.
inline FirstRowBound first_row_bound(const DefinitionBound& def, const PlaneMoments& m, const TransformError& t,
                                     double delta, uint32_t n, uint32_t u, const RowLimits& y, double wu, double w_sum,
                                     double row_zero, double row_peak) {
    const double U = double(u), d2 = delta * delta, up = 1 + 1e-12;
    const Poly d = def.row(u, y, 0);  // the angle term apart
    // estimate_row without a and b: e_f and R.
    const Poly e = {(t.e_f + 0.5 * d2 * U * U * m.j2) * up, d2 * U * m.jc * up, 0.5 * d2 * m.c2 * up};
    const Poly rest = {(d.c0 + e.c0) * up, (d.c1 + e.c1) * up, (d.c2 + e.c2) * up};
    return {rest,
            delta * U,
            std::min(m.j1, y.ramp),
            wu,
            w_sum,
            delta,
            std::min(m.c1, y.weighted),
            row_zero,
            w_sum * row_peak * up,
            def.worst_angles(u),
            worst_angle_norm(n, u),
            delta * (1 + 1e-9) * m.c1};
}

// The greatest modulus of a computed row, within `error` of the exact row,
// at v = 0 (zero) and over the other columns (peak), each rounded up: the
// computed modulus sqrt(fl(fl(a^2) + fl(b^2))) is within 3 eps of |a + i b|.
inline void row_peaks(const double* re, const double* im, uint32_t n, double error, double& zero, double& peak) {
    double most = 0;
    for (uint32_t v = 1; v < n; ++v) most = std::max(most, re[v] * re[v] + im[v] * im[v]);
    const double up = 1 + 1e-12;
    zero = std::sqrt(re[0] * re[0] + im[0] * im[0]) * up + error;
    peak = std::sqrt(most) * up + error;
}

// A row's limits from the computed column transforms of the pair
// z = x + i b (b real, scaled so that |b| is about |x|): the engine sums
// the moduli of Y_hat(u, t) = (P_hat(u, t) + conj P_hat(-u, t)) / 2, P_hat
// the columns' transforms, into `weighted` (each times t) and `total`.
// Each column's transform is within f ||z_t||_2 of the exact one, so
// unpairing as above puts Y_hat(u, t) within
//   e_t = f ||z_t||_2 + 2 eps (||z_t||_1 + f ||z_t||_2)
// of Y(u, t), and sum_t e_t <= E_M = unpairing_error(f sqrt(N) ||z||_F, ||z||_1)
// (Cauchy-Schwarz: sum_t ||z_t||_2 <= sqrt(N) ||z||_F); weighted by t < N,
// N E_M. A computed modulus sqrt(fl(fl(a^2) + fl(b^2))) is at least
// |a + i b| (1 - eps)^2, t times it rounds once more, and a sum of N
// nonnegative terms in any order is at least (1 - gamma_(N-1)) times the
// exact sum: the exact sums are at most the computed ones times
// (1 + 2 gamma_(N+8)).
// For half a transform (half_transform_error) Y_hat(u, c) and
// Y_hat(u, c + N/2) both come from column c of z and are each within e_c:
// sum_t e_t <= 2 columns_error(f, N/2, ||x||_F, T), the sum over N/2
// columns (sum_c ||z_c||_2 <= sqrt(N/2) ||x||_F, ||z||_1 <= T).
inline RowLimits row_limits(double weighted_sum, double total_sum, double e_m, uint32_t n) {
    const double grow = (1 + 2 * gamma_k(double(n) + 8)) * (1 + 1e-12);
    return {(weighted_sum * grow + double(n) * e_m) * (1 + 1e-12), (total_sum * grow + e_m) * (1 + 1e-12)};
}

// The first estimate X1 = F_hat + i delta_hat u A_hat as an estimate of F
// itself, for the v part's ramp sums along its row: |X1 - F| <= e_f +
// delta u (|A| + e_a) and the sum's rounding, eps |X1| per part, with
// |A| <= sum j x, u < N and |X1| <= T + e_f + delta N (sum j x + e_a).
inline double first_estimate_error(const PlaneMoments& m, const TransformError& t, double delta, uint32_t n) {
    const double u_part = delta * (1 + 1e-9) * double(n) * (m.j1 + t.e_a);
    return (t.e_f + u_part + 2 * kEps * (m.total + t.e_f + u_part)) * (1 + 1e-9);
}

// E_Y of a 2-D transform of an input with Frobenius norm `frobenius`.
inline double transform_error(double factor, uint32_t n, double frobenius) {
    return std::sqrt(double(n)) * factor * (2 + factor) * frobenius * (1 + 1e-12);
}

inline double unpairing_error(double e_y, double l1) { return (e_y + 2 * kEps * (l1 + e_y)) * (1 + 1e-12); }

// E_M (row_limits below) of `columns` column transforms of an input with Frobenius norm
// `frobenius` and 1-norm l1.
inline double columns_error(double factor, uint32_t columns, double frobenius, double l1) {
    return unpairing_error(factor * std::sqrt(double(columns)) * frobenius * (1 + 1e-12), l1);
}

// A real plane x by half a complex transform: its columns c and c + N/2
// as one column z = x_c + i x_(c+N/2) (N/2 column transforms), each row
// u <= N/2 of its column spectrum Y unpaired from Z(u) and Z(-u) as above,
// then only those rows transformed (X(-u, -v) = conj X(u, v)). Errors,
// f = Plan::error_factor(), ||z||_F = ||x||_F:
//  - the columns: ||Z_hat - Z||_F <= f ||x||_F;
//  - unpairing, Z -> (Y_c, Y_(c+N/2)) = ((Z(u) + conj Z(-u)) / 2,
//    (Z(u) - conj Z(-u)) / 2i) over all u, keeps the Frobenius norm
//    (|a + b|^2 + |a - b|^2 = 2 |a|^2 + 2 |b|^2), so the columns' errors
//    become errors of Y of the same norm; each part's sum or difference
//    rounds once, eps of the part (the halving is exact): at most
//    eps ||Y_tilde||_F <= eps (sqrt(N) + f) ||x||_F together (Parseval,
//    ||Y||_F = sqrt(N) ||x||_F). So ||Y_hat - Y||_F <= D := (f + eps
//    (sqrt(N) + f)) ||x||_F;
//  - a row u: |X_hat(u, v) - X(u, v)| <= f ||Y_hat(u, .)|| + sqrt(N)
//    ||Y_hat(u, .) - Y(u, .)|| <= f (sqrt(N) ||x||_F + D) + sqrt(N) D.
// Together, with f <= sqrt(N) for the last small term:
//   E_half = (sqrt(N) f (2 + f) + eps (N + 3 sqrt(N) f)) ||x||_F,
// a bound on every output, and on the mirrors conj X_hat(-u, -v) alike.
inline double half_transform_error(double factor, uint32_t n, double frobenius) {
    const double r = std::sqrt(double(n));
    return (r * factor * (2 + factor) + kEps * (double(n) + 3 * r * factor)) * frobenius * (1 + 1e-12);
}

// Total margin around |X_est|, both bounds and the magnitudes' roundings:
// |X_est| itself is sqrt(re^2 + im^2) in doubles (relative gamma_3, and
// the sum F + correction before it eps per part); the definition's
// magnitude r = sqrt(fl(re^2) + fl(im^2)) is within gamma_3 of |X_def|;
// the interval's own ends round once more. All of it doubled: the bound is
// cheap and fallbacks grow only linearly with it.
inline double margin(double magnitude, double def_error, double est_error) {
    const double scale = magnitude + def_error + est_error;
    return 2 * (def_error + est_error + (2 * gamma_k(3) + 4 * kEps) * scale);
}

// The definition's byte value floor(r / N) if every r in
// [magnitude - margin, magnitude + margin] gives the same one, else -1.
inline int decide(double magnitude, double margin, uint32_t n) {
    const double hi = magnitude + margin, lo = magnitude - margin;
    const double N = double(n);
    if (hi < N) return 0;  // r >= 0 always
    double k = std::floor(hi / N);
    // The quotient may round; settle k with exact products (k N < 2^53).
    while (k * N > hi) k -= 1;
    while ((k + 1) * N <= hi) k += 1;
    return k * N < lo ? int(k) : -1;
}

}  // namespace fft_engine
