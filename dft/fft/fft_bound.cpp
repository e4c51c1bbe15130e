// The error bounds of the plans, from the standard model of IEEE arithmetic with
// round-to-nearest and no underflow or overflow: fl(a op b) = (a op b)(1 + d), |d| <= u,
// u = 2^-53 in double; gamma_k = k u / (1 - k u) (Higham, "Accuracy and Stability of
// Numerical Algorithms", ch. 3), and the complex product by the usual formula,
// fl(a b) = a b (1 + e), |e| <= sqrt(2) gamma_2 (Higham, lemma 3.5).
//
// Mixed radix (the decimation in time of fft_kernels_impl.h). The transform is the digit
// reversal (exact) followed by passes A_1 .. A_P. Pass p of radix r acts on disjoint
// groups of r rows: each row j times a twiddle w_j (|w_j| = 1), then DFT_r. DFT_r has
// 2-norm sqrt(r), so ||A_p||_2 = sqrt(r), and the product of the norms is sqrt(n).
//   The twiddle products: with |w_hat - w| <= mu, |fl(w_hat z) - w z| <= tau |z|,
//   tau = mu + sqrt(2) gamma_2 (1 + mu).
//   The butterfly, as a norm-wise factor beta_r: ||fl(DFT_r z) - DFT_r z|| <= beta_r sqrt(r) ||z||.
//   Radix 2 and 4: each level of sums is a set of disjoint 2-point butterflies (norm
//   sqrt(2)) whose every real output part is rounded once, so a level's error is at most
//   u times the norm of its exact output; radix 4 is two levels, the factor -i between
//   them exact. So beta_2 = u and beta_4 = (1 + u)^2 - 1.
//   Radix 3 and the odd primes: every real output part is a sum over the real input parts
//   a_i with coefficients c_i (the parts of the DFT_r entries), evaluated by a tree of sums
//   and products with constants in which each a_i passes through at most d roundings, the
//   rounding of a stored constant counted as one: d = 4 for r = 3 and (r - 1)/2 + 4 for
//   the odd primes r >= 5 (counted in each butterfly's comment). So the computed part
//   differs from the exact one by at most gamma_d sum_i |c_i a_i| <= gamma_d sum_j |z_j|,
//   as |cos| |z.re| + |sin| |z.im| <= |z|; the complex output by sqrt(2) gamma_d sum_j
//   |z_j| <= sqrt(2r) gamma_d ||z||, the group of r outputs by sqrt(2) r gamma_d ||z||:
//   beta_r = sqrt(2r) gamma_d.
//   Together, with ||z_hat|| <= (1 + tau) ||z||: ||fl(A_p v) - A_p v|| <= eta_r sqrt(r) ||v||,
//   eta_r = tau + beta_r (1 + tau).
// Error in pass p carried through the later (exact) passes, and the growth of the
// computed vectors, give (Higham, theorem 24.2, the same argument for unequal passes)
//   ||y_hat - y|| <= (prod_p (1 + eta_p) - 1) sqrt(n) ||x||.
//
// Bluestein (fft_kernels_impl.h): with a = x conj(b) padded to m, A = F a, P = A C/m,
// Q = F* P, y = conj(b) Q on the first n entries, ||y|| = sqrt(n) ||x||, and the inner
// transform's factor eps = E(m) / sqrt(m) (||F_hat v - F v|| <= eps sqrt(m) ||v||, for the
// inverse too, which is the forward transform between exact part exchanges):
//   a:  ||a_hat - a|| <= tau ||x||,                 ||a_hat|| <= (1 + tau) ||x||
//   A:  ||A_hat - A|| <= sqrt(m) dA ||x||,          dA = tau + eps (1 + tau)
//   P:  with G >= max |stored C/m| and beta >= max |stored C/m - C/m|,
//       |P_hat_k - P_k| <= G |A_hat_k - A_k| + beta |A_k| + sqrt(2) gamma_2 G |A_hat_k|,
//       ||P_hat - P|| <= sqrt(m) dP ||x||,          dP = G dA + beta + sqrt(2) gamma_2 G (1 + dA)
//       ||P_hat|| <= sqrt(m) (G + beta + dP) ||x||
//   Q:  ||Q_hat - Q|| <= sqrt(m) ||P_hat - P|| + eps sqrt(m) ||P_hat|| = m dQ ||x||,
//       dQ = dP + eps (G + beta + dP)
//   y:  |y_hat_k - y_k| <= tau |Q_hat_k| + |Q_hat_k - Q_k|, so
//       ||y_hat - y|| <= (tau sqrt(n) + (1 + tau) m dQ) ||x||.
// The chirp's values come from the same roots as the twiddles (error mu). Every bound is
// returned doubled (once, also where one bound uses another), and computed in long double so that its own rounding is negligible.
#include <algorithm>
#include <cmath>
#include <limits>

#include "fft_tables.h"

namespace fft {

namespace {

constexpr long double kU = 0x1p-53L;
constexpr long double kMargin = 2.0L;

long double gamma(int k, long double u) { return k * u / (1 - k * u); }

// The butterflies' factors beta_r (fft_kernels_impl.h, roundings deep in their comments).
long double butterfly_factor(uint32_t r, long double u) {
    if (r == 2) return u;
    if (r == 4) return (1 + u) * (1 + u) - 1;
    const int depth = r == 3 ? 4 : int(r - 1) / 2 + 4;
    return std::sqrt(2.0L * r) * gamma(depth, u);
}

long double pass_factor_product(const std::vector<uint32_t>& radices, long double tau, long double u, bool direct) {
    long double product = 1.0L;
    for (uint32_t r : radices) {
        // direct: the butterfly as r sums of r products with roots (the long-double
        // transform): per output (tau + sqrt(2) gamma_{r-1} (1 + tau)) sum_j |z_j|.
        const long double eta =
            direct ? std::sqrt((long double)r) * (tau + std::sqrt(2.0L) * gamma(int(r) - 1, u) * (1 + tau))
                   : tau + butterfly_factor(r, u) * (1 + tau);
        product *= 1 + eta;
    }
    return product - 1;
}

long double tau_of(long double mu, long double u) { return mu + std::sqrt(2.0L) * gamma(2, u) * (1 + mu); }

}  // namespace

// The type's own unit, unless the processor rounds long doubles to fewer digits than
// the type has (an x87 set to 53-bit precision, as some Windows runtimes leave it): the
// sum 1 + epsilon then comes out as 1, and the bound takes the unit of double instead.
long double long_double_unit() {
    static const long double unit = [] {
        volatile long double one = 1.0L, eps = std::numeric_limits<long double>::epsilon();
        const long double sum = one + eps;
        return sum != one ? eps / 2 : std::max<long double>(eps / 2, 0x1p-53L);
    }();
    return unit;
}

// The root of unit_root(): the angle psi <= pi/4 has three roundings (pi/2, the product,
// the quotient), so it is off by at most 3 u_ld psi < 2.4 u_ld; the series, whose terms
// shrink by x^2/6 < 0.11 a step, adds a few u_ld to each part (at most 2 in each of its
// steps, damped by x^2 / ((2k)(2k+1)), and one for the last product): at most 5 u_ld a
// part, 7.1 u_ld for the complex value. Taken as 16 u_ld. The double twiddle adds the
// rounding of each part, at most u |w|; the whole doubled.
long double long_double_root_error() { return 16 * long_double_unit(); }
double twiddle_error() { return double(kMargin * (kU * (1 + long_double_root_error()) + long_double_root_error())); }

double radix_error_factor(uint32_t n, const std::vector<uint32_t>& radices) {
    const long double tau = tau_of(twiddle_error(), kU);
    return double(kMargin * pass_factor_product(radices, tau, kU, false) * std::sqrt((long double)n));
}

double long_double_error_factor(uint32_t m, const std::vector<uint32_t>& radices) {
    const long double uld = long_double_unit();
    const long double tau = tau_of(long_double_root_error(), uld);
    return double(kMargin * pass_factor_product(radices, tau, uld, true) * std::sqrt((long double)m));
}

double bluestein_error_factor(uint32_t n, uint32_t m, const std::vector<uint32_t>& inner_radices, double spectrum_max,
                              double spectrum_error) {
    const long double tau = tau_of(twiddle_error(), kU), g2 = std::sqrt(2.0L) * gamma(2, kU);
    // The inner factor without its margin: the margin is applied once, to the whole.
    const long double eps = pass_factor_product(inner_radices, tau, kU, false);
    const long double G = spectrum_max, beta = spectrum_error;
    const long double dA = tau + eps * (1 + tau);
    const long double dP = G * dA + beta + g2 * G * (1 + dA);
    const long double dQ = dP + eps * (G + beta + dP);
    return double(kMargin * (tau * std::sqrt((long double)n) + (1 + tau) * m * dQ));
}

}  // namespace fft
