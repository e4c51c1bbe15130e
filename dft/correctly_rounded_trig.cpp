// Correctly rounded sine and cosine (Ziv's strategy): a fast evaluation in
// double-double with a proven relative error bound, kept where that bound
// decides the rounding, and otherwise an exact evaluation in fixed point
// whose precision grows until it decides.
//
// Notation: u = 2^-53 (every + - * / rounds to nearest, by at most u of its
// result), x the argument, 2^-27 <= x < 2^18 (smaller x below, negative x
// by symmetry: sin(-x) = -sin x, cos(-x) = cos x, and rounding to nearest
// is symmetric too).
//
// Fast path.
// 1. Reduction, r = x - k pi/2, k = kd the integer nearest fl(x fl(2/pi))
//    (so |r| <= pi/4 (1 + 2^-50) < 0.7854). pi/2 = P1 + P2 + P3 + P4 + e,
//    P1, P2, P3 of 33 bits, P4 of 53, |P2| < 2^-33.9, |P3| < 2^-68.7,
//    |P4| < 2^-103.2, |e| < 2^-159.8 (kP1..kP4 below). With k < 2^17.4:
//    k P1, k P2, k P3 are exact (51 bits); x - k P1 is exact (Sterbenz: x
//    and k P1 are within a factor 2 for k >= 1); s + e1 = (x - k P1) - k P2
//    and s2 + e2 = s - k P3 are exact (two_sum). So r = s2 + e1 + e2 -
//    k P4 - k e, and t = (e1 + e2) - fl(k P4) rounds 3 times. |s| <= |r| +
//    2^-51.3, so |e1| <= u |r| + 2^-104.3, |e2| <= u (|r| + 2^-85), and
//    |k P4| < 2^-85.8: the three roundings cost at most 2^-104 |r| +
//    2^-137.8 (u |k P4| for fl(k P4), about as much again in the last
//    subtraction, and 2^-156 for the rest), and k e another 2^-142.4.
//    rh + rl = s2 + t exactly (two_sum), |rl| <= u |rh|.
//    For k >= 1 no double x < 2^18 lies within 2^-60.49 of a multiple of
//    pi/2: the double nearest k pi/2 is the nearest of all, and over every
//    k with k pi/2 below 2^18 the least distance is 2^-60.4867, at k = 29 (x =
//    0x1.6c6cbc45dc8dep+5); TrigReduction.NoDoubleNearerAMultipleOfHalfPi
//    runs that search with MPFR. So |r| >= 2^-60.49 and the reduction's
//    error is below (2^-137.8 + 2^-142.4) 2^60.49 + 2^-104 = 2^-77.25 of
//    |r|, within the 2^-77.1 taken below; for k = 0 it is exact.
//    |sin(r + d) - sin r| <= |d| and |sin r| >= 0.9 |r| (|r| <= pi/4), so
//    it costs below 2^-76.9 of the value, for cos (>= 0.7) far less.
// 2. r = a + t, a = i/128 the multiple of 1/128 nearest rh (|i| <= 101),
//    th = rh - a exact (Sterbenz for i != 0), |th| <= 2^-8, tl = rl.
//    S + Sl, C + Cl: sin a, cos a from the table, within 2^-104 relative.
//    gam ~ cos th - 1 = z (-1/2 + z (1/24 - z/720)) with z = th^2 (error of
//    the truncated series <= z^4/8! < 2^-79), tau ~ sin th - th =
//    th z (-1/6 + z (1/120 - z/5040)) (truncation <= |th| z^4/9! < 2^-82
//    |th|); computed, each of |gam| < 2^-17 and |tau| < 2^-18.5 |th| carries
//    at most 7 roundings of itself (constants, z, the Horner steps):
//    2^-50.1 of itself.
//    sin r = S cos t + C sin t = S + C th + [S gam + C tau + tl (C - S th)]
//    up to tl times (C (cos th - 1) - S (sin th - th)) and tl^2: below
//    2^-70 |r| since |tl| <= u |rh|.
//    S + C th: two_prod and two_sum, exact (the table's low parts aside);
//    the bracket and the low parts (|l| <= u |h|, |pe| <= u |C th|,
//    |Sl| <= u |S|, |Cl th|) summed in double: 6 roundings of partial sums
//    of modulus at most 2^-17 |S| + 2^-26 + 2^-51, so 2^-50.4 (2^-17 |S| +
//    2^-26 + 2^-51), and the bracket's own errors 2^-50.1 (2^-17 |S| +
//    2^-26.5). For i != 0, |S| <= |a| <= 2 |r| <= 2.3 |sin r| and |sin r| >=
//    2^-8.2: together below 2^-65.9 + 2^-67.4 + 2^-84 of |sin r|, with the
//    truncations, the tl terms, the table and the reduction below 2^-65.3
//    (1.45 times 2^-65.9). For i = 0,
//    S = 0, C = 1: sin r = th + tau + tl, whose errors are below 2^-68 of it.
//    cos r = C - S th + [C gam - S tau - tl (S + C th)] alike, with
//    |cos r| >= 0.7 and C >= 0.7: below 2^-66.
//    So each of sin r, cos r is within 2^-65.3 < kFastPathError = 2^-65 of
//    its value (tests measure the fast path's actual error against MPFR:
//    below 2^-67.5).
// 3. Rounding test: (h, l) = fast_two_sum, so h is the double nearest
//    h + l; the exact value y is within eps |y| <= 2^-65 (1 + 2^-52) |h| of
//    h + l. If l + err and l - err (err >= that, rounded up) both lie
//    strictly between the midpoints below and above h, y rounds to h. The
//    midpoints' distances are powers of two, so the two comparisons in
//    doubles decide the exact ones (rounding is monotone). The test fails
//    for about 2^-11 of the values.
//
// Exact path, in fixed point with F = 32 L fraction bits (L limbs of 32
// bits and one of integer part), every product and quotient truncated (at
// most 2^-F each), all errors counted in units of 2^-F:
//  - pi/2 by Machin's formula, 8 atan(1/5) - 2 atan(1/239), at F + 64 bits
//    and truncated: within 2 units;
//  - R = |x - k P| with x exact: within 2k + 2 units (dr);
//  - r^2 within 2 dr + 3; each Taylor term t_n = t_(n-1) r^2 / d_n (d_n >= 2,
//    r^2 < 1, |t| <= 1) within e_(n-1) + (2 dr + 3) + 2, e_0 = dr for sin,
//    0 for cos; the series stops at the first term that is 0 as computed,
//    the exact tail, alternating and decreasing, is below that term's
//    error. With T terms: E = (T + 3) dr + (T + 2)^2 (2 dr + 5) units.
//  - rounding: with b the top bit of V, the value's ulp is bit b - 52 and
//    the midpoint below the next double lies at bit b - 53; if E < 2^(b-54)
//    and |R - half| > E (R: V's bits below the ulp), no midpoint lies in
//    [V - E, V + E] (also where V sits just above a power of two and the
//    grid below is finer), and V rounds as y does.
//  Otherwise L doubles, up to 64 limbs. sin x and cos x of a nonzero
//  rational x are transcendental (Lindemann-Weierstrass), so never a
//  midpoint (a rational), and some precision decides every x; with
//  |sin x|, |cos x| >= 2^-61 here, 64 limbs (E below 2^-2000) decide every
//  x whose value is not within 2^-1900 of a midpoint relative, about 1850
//  bits past the rounding bit, where the last level takes the nearest
//  double of its value as it is. What that leaves is a proof below 2048 and
//  an argument from chance above it. The exhaustive searches for the worst
//  cases of the sine and cosine of doubles (Lefevre and Muller, "Worst
//  cases for correct rounding of the elementary functions in double
//  precision", ARITH-15, 2001, and its sequels) cover arguments below 2^11,
//  and none there agrees with a midpoint to 100 bits past the rounding bit:
//  every such angle is correctly rounded. Above 2^11 (a third of the angles
//  of side 1024, 72 % at 4096) no search covers every double; a value
//  within 2^-1900 of a midpoint would be rounded as the last level finds
//  it, and for 2^63 arguments chance predicts such agreement with
//  probability below 2^-1780. The tests' search of the engine's own angles
//  (every angle of many sides, rows of the largest) finds 26 bits at most.
//  The first level (L = 4, E about 2^-100 absolute) decides all but about
//  2^-45 of the values, L = 8 nearly every one left.
#include "correctly_rounded_trig.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "trig_fast_path.h"
#include "vector_sets.h"

namespace trig {
namespace {

// ---- fixed point -----------------------------------------------------------

// At most 64 limbs of fraction (2048 bits; see exact() below), and room for
// pi/2's guard limbs. Storage of its own: the engine's threads call this,
// and it allocates nothing.
constexpr int kMaxLimbs = 64;

// d[0] the least significant fraction limb, d[L] the integer part.
class Fixed {
public:
    explicit Fixed(size_t n = 0, uint32_t v = 0) : n_(n) {
        for (size_t i = 0; i < n; ++i) d_[i] = v;
    }
    Fixed(const uint32_t* first, const uint32_t* last) : n_(size_t(last - first)) {
        for (size_t i = 0; i < n_; ++i) d_[i] = first[i];
    }
    size_t size() const { return n_; }
    uint32_t& operator[](size_t i) { return d_[i]; }
    uint32_t operator[](size_t i) const { return d_[i]; }
    uint32_t* begin() { return d_; }
    uint32_t* end() { return d_ + n_; }
    const uint32_t* begin() const { return d_; }
    const uint32_t* end() const { return d_ + n_; }

private:
    uint32_t d_[kMaxLimbs + 4];
    size_t n_;
};

int fraction_limbs(const Fixed& a) { return int(a.size()) - 1; }

bool is_zero(const Fixed& a) {
    for (uint32_t w : a)
        if (w) return false;
    return true;
}

int compare(const Fixed& a, const Fixed& b) {
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

void add_to(Fixed& a, const Fixed& b) {
    uint64_t carry = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint64_t t = uint64_t(a[i]) + b[i] + carry;
        a[i] = uint32_t(t);
        carry = t >> 32;
    }
}

void subtract_from(Fixed& a, const Fixed& b) {  // a >= b
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int64_t t = int64_t(a[i]) - int64_t(b[i]) - borrow;
        borrow = t < 0;
        if (t < 0) t += int64_t(1) << 32;
        a[i] = uint32_t(t);
    }
}

Fixed difference(const Fixed& a, const Fixed& b) {  // |a - b|
    Fixed r = compare(a, b) >= 0 ? a : b;
    subtract_from(r, compare(a, b) >= 0 ? b : a);
    return r;
}

// a b truncated, both below 2^32 with a product below 2^32.
Fixed multiply(const Fixed& a, const Fixed& b) {
    const size_t n = a.size(), L = n - 1;
    uint32_t p[2 * (kMaxLimbs + 4)] = {};
    for (size_t i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < n; ++j) {
            const uint64_t t = uint64_t(a[i]) * b[j] + p[i + j] + carry;
            p[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        p[i + n] = uint32_t(carry);
    }
    return Fixed(p + L, p + L + n);
}

void multiply_small(Fixed& a, uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t& w : a) {
        const uint64_t t = uint64_t(w) * m + carry;
        w = uint32_t(t);
        carry = t >> 32;
    }
}

void divide_small(Fixed& a, uint32_t d) {  // truncated
    uint64_t rem = 0;
    for (size_t i = a.size(); i-- > 0;) {
        const uint64_t t = (rem << 32) | a[i];
        a[i] = uint32_t(t / d);
        rem = t % d;
    }
}

int top_bit(const Fixed& a) {
    for (size_t i = a.size(); i-- > 0;)
        if (a[i])
            for (int b = 31; b >= 0; --b)
                if (a[i] >> b & 1) return int(i) * 32 + b;
    return -1;
}
bool bit(const Fixed& a, int i) { return i >= 0 && (a[size_t(i) / 32] >> (i % 32) & 1); }
void set_bit(Fixed& a, int i) { a[size_t(i) / 32] |= uint32_t(1) << (i % 32); }

Fixed one(int limbs) {
    Fixed a(size_t(limbs) + 1, 0);
    a[size_t(limbs)] = 1;
    return a;
}

// A positive double exactly, as long as it has no bits below 2^-F.
Fixed from_double(double x, int limbs) {
    Fixed a(size_t(limbs) + 1, 0);
    const uint64_t b = bits_of(x);
    const int e = int(b >> 52 & 0x7ff) - 1075;  // x = m 2^e
    const uint64_t m = (b & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    for (int i = 0; i < 53; ++i)
        if (m >> i & 1) set_bit(a, i + e + 32 * limbs);
    return a;
}

// Its top 53 bits as a double, truncated; 0 for 0.
double to_double_truncated(const Fixed& a) {
    const int b = top_bit(a);
    if (b < 0) return 0.0;
    uint64_t m = 0;
    for (int i = b; i > b - 53; --i) m = m << 1 | uint64_t(bit(a, i));
    return std::ldexp(double(m), b - 52 - 32 * fraction_limbs(a));
}

// atan(1/m) by its series, truncated terms.
Fixed arctan_inverse(uint32_t m, int limbs) {
    Fixed term = one(limbs);
    divide_small(term, m);
    Fixed sum = term, neg(term.size(), 0);
    for (uint32_t n = 1;; ++n) {
        divide_small(term, m);
        divide_small(term, m);
        Fixed q = term;
        divide_small(q, 2 * n + 1);
        if (is_zero(q)) break;
        add_to(n % 2 ? neg : sum, q);
    }
    subtract_from(sum, neg);
    return sum;
}

// pi/2 within 2 units of 2^-F.
Fixed half_pi(int limbs) {
    const int guard = 2;
    Fixed a = arctan_inverse(5, limbs + guard), b = arctan_inverse(239, limbs + guard);
    multiply_small(a, 8);
    multiply_small(b, 2);
    subtract_from(a, b);
    return Fixed(a.begin() + guard, a.end());
}

Fixed cached_half_pi(int limbs) {
    static const Fixed p4 = half_pi(4), p8 = half_pi(8);
    return limbs == 4 ? p4 : limbs == 8 ? p8 : half_pi(limbs);
}

// sin R and cos R for 0 <= R < 1 within (T + 2)^2 (2 dr + 5) + (T + 3) dr
// units, R within dr units of the exact argument.
struct Pair {
    Fixed s, c;
    uint64_t error;
};

Pair sin_cos_fixed(const Fixed& R, uint64_t dr) {
    const int limbs = fraction_limbs(R);
    const Fixed r2 = multiply(R, R);
    auto series = [&](Fixed term, uint32_t first) {  // term: the series' first term
        Fixed pos = term, neg(term.size(), 0);
        uint64_t terms = 0;
        for (uint32_t n = first;; n += 2) {
            term = multiply(term, r2);
            divide_small(term, n * (n + 1));
            if (is_zero(term)) break;
            add_to(++terms % 2 ? neg : pos, term);
        }
        subtract_from(pos, neg);
        return std::pair<Fixed, uint64_t>(pos, terms);
    };
    auto [s, ts] = series(R, 2);
    auto [c, tc] = series(one(limbs), 1);
    const uint64_t t = (ts > tc ? ts : tc) + 1;
    return {s, c, (t + 3) * dr + (t + 2) * (t + 2) * (2 * dr + 5)};
}

// The double nearest V (>= 0, within `error` units of an exact value that
// is no midpoint), or false if the error does not decide it.
// With `last`, the nearest double of V whatever the error (see exact()).
bool round_fixed(const Fixed& V, uint64_t error, double& out, bool last = false) {
    const int b = top_bit(V);
    if (last) error = 0;
    if (b < 55 + 64) {
        if (b < 55 || error >= uint64_t(1) << (b - 55)) return false;
    }
    const int ulp = b - 52;
    uint64_t m = 0;
    for (int i = b; i >= ulp; --i) m = m << 1 | uint64_t(bit(V, i));
    Fixed rest(V.size(), 0), half(V.size(), 0), err(V.size(), 0);
    for (int w = 0; w < ulp / 32; ++w) rest[size_t(w)] = V[size_t(w)];
    if (ulp % 32) rest[size_t(ulp / 32)] = V[size_t(ulp / 32)] & ((uint32_t(1) << (ulp % 32)) - 1);
    set_bit(half, ulp - 1);
    err[0] = uint32_t(error);
    err[1] = uint32_t(error >> 32);
    if (compare(difference(rest, half), err) <= 0) return false;
    if (compare(rest, half) > 0) ++m;
    out = std::ldexp(double(m), ulp - 32 * fraction_limbs(V));
    return true;
}

// ---- the table of sin(i/128), cos(i/128) -------------------------------------

void to_double_double(const Fixed& v, double& hi, double& lo) {
    hi = to_double_truncated(v);
    if (hi == 0) {
        lo = 0;
        return;
    }
    Fixed rest = v;
    subtract_from(rest, from_double(hi, fraction_limbs(v)));
    lo = to_double_truncated(rest);
}

// Within 2^-104 relative: each part truncated to 53 bits, and the fixed
// point values within 2^-230. Entry kTableSize - 1 + i for i = -101 .. 101,
// the sines of negative i negated (exactly).
const std::array<Entry, 2 * kTableSize - 1>& table() {
    static const std::array<Entry, 2 * kTableSize - 1> t = [] {
        std::array<Entry, 2 * kTableSize - 1> e{};
        for (int i = 0; i < kTableSize; ++i) {
            Fixed a = one(8);
            multiply_small(a, uint32_t(i));
            divide_small(a, 128);  // exact
            const Pair p = sin_cos_fixed(a, 0);
            Entry& plus = e[size_t(kTableSize - 1 + i)];
            to_double_double(p.s, plus.sh, plus.sl);
            to_double_double(p.c, plus.ch, plus.cl);
            split(plus.sh, plus.s_hi, plus.s_lo);
            split(plus.ch, plus.c_hi, plus.c_lo);
            e[size_t(kTableSize - 1 - i)] = {-plus.sh,   -plus.sl,   plus.ch,   plus.cl,
                                             -plus.s_hi, -plus.s_lo, plus.c_hi, plus.c_lo};
        }
        return e;
    }();
    return t;
}

// sin and cos of x from those of r and the quadrant k mod 4.
void by_quadrant(uint32_t q, double sr, double cr, double& s, double& c) {
    switch (q) {
    case 0:
        s = sr, c = cr;
        break;
    case 1:
        s = cr, c = -sr;
        break;
    case 2:
        s = -sr, c = -cr;
        break;
    default:
        s = -cr, c = sr;
        break;
    }
}

int exact(double x, double& s, double& c, int limbs) {
    const double ax = x < 0 ? -x : x;
    const double kd = (ax * kTwoOverPi + kRound) - kRound;
    const uint32_t k = uint32_t(kd);
    for (;; limbs *= 2) {
        const Fixed X = from_double(ax, limbs);
        Fixed K = cached_half_pi(limbs);
        multiply_small(K, k);
        const bool negative = compare(X, K) < 0;
        const Pair p = sin_cos_fixed(difference(X, K), 2 * uint64_t(k) + 2);
        double sr, cr;
        const bool last = 2 * limbs > kMaxLimbs;
        if (!round_fixed(p.s, p.error, sr, last) || !round_fixed(p.c, p.error, cr, last)) continue;
        if (negative) sr = -sr;
        by_quadrant(k & 3, sr, cr, s, c);
        if (x < 0) s = -s;
        return limbs;
    }
}

}  // namespace

bool fast_sin_cos(double x, double& sh, double& sl, double& ch, double& cl) {
    const double ax = x < 0 ? -x : x;
    if (!in_fast_range(ax)) return false;
    double th, tl, kd, id;
    reduce(ax, th, tl, kd, id);
    Operands<double> o;
    fill_operands(o, fast_path_table(), &x, kd, id);
    evaluate(th, tl, o, sh, sl, ch, cl);
    return true;
}

const Entry* fast_path_table() { return table().data(); }

namespace {

// Two lanes at a time (SSE2 on x86-64): every processor.
void sin_cos_many_2(const double* x, double* s, double* c, size_t count) {
    const Entry* const table = fast_path_table();
    for (size_t b = 0; b < count; b += 2) {
        const bool pair = b + 1 < count;
        const double x0 = x[b], x1 = pair ? x[b + 1] : 1.0;
        const double a0 = x0 < 0 ? -x0 : x0, a1 = x1 < 0 ? -x1 : x1;
        const bool fast0 = in_fast_range(a0), fast1 = in_fast_range(a1);
        const V2 ax = {fast0 ? a0 : 0.5, fast1 ? a1 : 0.5};
        V2 th, tl, kd, id;
        reduce(ax, th, tl, kd, id);
        Operands<V2> o;
        const double lanes[2] = {x0, x1};
        fill_operands(o, table, lanes, kd, id);
        V2 sh, sl, ch, cl;
        evaluate(th, tl, o, sh, sl, ch, cl);
        if (!(fast0 && round_dd({sh[0], sl[0]}, s[b]) && round_dd({ch[0], cl[0]}, c[b]))) sin_cos(x0, s[b], c[b]);
        if (pair && !(fast1 && round_dd({sh[1], sl[1]}, s[b + 1]) && round_dd({ch[1], cl[1]}, c[b + 1])))
            sin_cos(x1, s[b + 1], c[b + 1]);
    }
}

// The widths built into this program, each with the vector set it needs;
// two lanes run everywhere.
struct Width {
    unsigned lanes;
    void (*many)(const double* x, double* s, double* c, size_t count);
    VectorSet set;
};
constexpr Width kWidths[] = {
    {2, sin_cos_many_2, VectorSet::baseline},
#if defined(KELVANE_HAVE_AVX2)
    {4, sin_cos_many_avx2, VectorSet::avx2},
#endif
#if defined(KELVANE_HAVE_AVX512)
    {8, sin_cos_many_avx512, VectorSet::avx512},
#endif
};

}  // namespace

bool sin_cos_many_lanes(unsigned lanes, const double* x, double* s, double* c, size_t count) {
    for (const Width& w : kWidths) {
        if (w.lanes != lanes || !processor_runs(w.set)) continue;
        const size_t whole = count / lanes * lanes;
        w.many(x, s, c, whole);
        sin_cos_many_2(x + whole, s + whole, c + whole, count - whole);
        return true;
    }
    return false;
}

void sin_cos_many(const double* x, double* s, double* c, size_t count) {
    static const unsigned widest = [] {
        unsigned lanes = 2;
        for (const Width& w : kWidths)
            if (processor_runs(w.set)) lanes = std::max(lanes, w.lanes);
        return lanes;
    }();
    sin_cos_many_lanes(widest, x, s, c, count);
}

bool fast_path_decides(double x) {
    DD sd, cd;
    double s, c;
    return fast_sin_cos(x, sd.h, sd.l, cd.h, cd.l) && round_dd(sd, s) && round_dd(cd, c);
}

int exact_sin_cos(double x, double& s, double& c, int limbs) {
    const double ax = x < 0 ? -x : x;
    if (!(ax >= 0x1p-27 && ax < kLargestAngle)) {
        sin_cos(x, s, c);
        return 0;
    }
    return exact(x, s, c, limbs < 4 ? 4 : limbs);
}

void sin_cos(double x, double& s, double& c) {
    const double ax = x < 0 ? -x : x;
    if (ax < 0x1p-27) {
        // sin x = x (1 - x^2/6 + ...) within x^2/6 < 2^-55 of x: nearer x
        // than any midpoint (also below a power of two, where the grid is
        // finer); cos x = 1 - x^2/2 + ... within 2^-55 of 1, whose midpoint
        // below is 1 - 2^-54. Both exact at 0, and sin keeps the sign of 0.
        s = x;
        c = 1.0;
        return;
    }
    if (!(ax < kLargestAngle)) {
        s = c = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    DD sd, cd;
    fast_sin_cos(x, sd.h, sd.l, cd.h, cd.l);
    if (round_dd(sd, s) && round_dd(cd, c)) return;
    exact(x, s, c, 4);
}

}  // namespace trig
