// The fast path of the correctly rounded sine and cosine, whose error bound
// correctly_rounded_trig.cpp derives, written once for a double or a
// GCC/Clang vector of them: every lane goes through the same operations,
// so every width gives the same bits. Included by one translation unit per
// instruction set; everything here but the table has internal linkage, so
// that no code built for a wider set can be picked for a narrower one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "correctly_rounded_trig.h"

namespace trig {

// sin(i/128), cos(i/128) for i = -101 .. 101 at entry kTableSize - 1 + i,
// made once by the exact path.
struct Entry {
    double sh, sl, ch, cl;
    double s_hi, s_lo, c_hi, c_lo;  // sh and ch split for two_prod
};
constexpr int kTableSize = 102;
const Entry* fast_path_table();

// sin_cos_many four or eight lanes at a time (count a multiple of 4 or 8),
// where built.
void sin_cos_many_avx2(const double* x, double* s, double* c, size_t count);
void sin_cos_many_avx512(const double* x, double* s, double* c, size_t count);

namespace {

constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kP1 = 0x1.921fb54400000p+0;
constexpr double kP2 = 0x1.0b4611a600000p-34;
constexpr double kP3 = 0x1.3198a2e000000p-69;
constexpr double kP4 = 0x1.b839a252049c1p-104;
constexpr double kRound = 0x1.8p52;  // (v + kRound) - kRound: v rounded to an integer, |v| < 2^51

// ---- double-double ---------------------------------------------------------

// Each for a double or a vector of them (V2 below), the same operations.
template <class T>
inline void two_sum(T a, T b, T& s, T& e) {
    s = a + b;
    const T bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}
template <class T>
inline void fast_two_sum(T a, T b, T& s, T& e) {  // |a| >= |b|
    s = a + b;
    e = b - (s - a);
}
template <class T>
inline void split(T a, T& hi, T& lo) {
    const T c = 134217729.0 * a;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}
// Dekker's exact product without FMA, a b = p + e, from the halves of a and b.
template <class T>
inline void two_prod(T a, T ah, T al, T b, T bh, T bl, T& p, T& e) {
    p = a * b;
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// Two doubles at once (SSE2 on x86-64; elsewhere the compiler's own lowering),
// each lane rounded as a double on its own: the same bits as one at a time.
typedef double V2 __attribute__((vector_size(16)));

// A double's bits, or a vector's lanes' bits, as integers of its width (a
// vector comparison's type), and back.
template <class T>
using Bits = std::conditional_t<std::is_same_v<T, double>, uint64_t, decltype(T{} < T{})>;
template <class T>
inline Bits<T> bits_of(T x) {
    return std::bit_cast<Bits<T>>(x);
}
template <class T>
inline T of_bits(Bits<T> b) {
    return std::bit_cast<T>(b);
}
#if defined(__AVX2__)
typedef double V4 __attribute__((vector_size(32)));
#endif
#if defined(__AVX512F__)
typedef double V8 __attribute__((vector_size(64)));
#endif

struct DD {
    double h, l;
};

// 3. The rounding test: whether the double nearest the value of (h, l),
// with l <= half an ulp of h, is h as kFastPathError decides it (true, or
// all ones in a vector's lane). The midpoints lie half an ulp above h and
// half an ulp below, a quarter of one below a power of two (h normal:
// |h| >= 2^-62 here).
template <class T>
[[gnu::always_inline]] inline auto rounds_to_high(T h, T l0) {
    const auto negative = h < T{};
    const T a = negative ? -h : h, l = negative ? -l0 : l0;
    const T err = a * 0x1.02p-65;
    const auto b = bits_of(a);
    const T up = of_bits<T>(((b >> 52) - 53) << 52);  // half an ulp of a
    const T down = a == of_bits<T>(b & ~((int64_t(1) << 52) - 1)) ? up * 0.5 : up;
    return (l + err < up) & (l - err > -down);
}
[[gnu::always_inline]] inline bool round_dd(const DD& y, double& out) {
    out = y.h;
    return rounds_to_high(y.h, y.l);
}

// The fast path in steps, each for one double or a vector of them, so that
// sin_cos_many runs several lanes at a time.
// 1. r = rh + rl = x - k pi/2 for 0 <= ax < 2^18 (exact for k = 0: two_sum
//    with zeros) = i/128 + th + tl; kd = k, id = i.
template <class T>
[[gnu::always_inline]] inline void reduce(T ax, T& th, T& tl, T& kd, T& id) {
    kd = (ax * kTwoOverPi + kRound) - kRound;
    const T r1 = ax - kd * kP1;
    T s, e1, s2, e2, rh, rl;
    two_sum(r1, -(kd * kP2), s, e1);
    two_sum(s, -(kd * kP3), s2, e2);
    two_sum(s2, (e1 + e2) - kd * kP4, rh, rl);
    id = (rh * 128 + kRound) - kRound;
    th = rh - id * (1.0 / 128);
    tl = rl;
}

// The table's entry for i, the quadrant q = k mod 4 and the sign of x, as
// the lanes of evaluate's operands: odd = q & 1 (0 or 1); sin x takes
// sin r or cos r by odd and the sign ss, cos x the other and cs: sin x =
// sin r, cos r, -sin r, -cos r and cos x = cos r, -sin r, -cos r, sin r for
// q = 0 .. 3, times the sign of x for sin.
template <class T>
struct Operands {
    T S, Sl, C, Cl, s_hi, s_lo, c_hi, c_lo, odd, ss, cs;
};
template <class T>
inline void fill_operands(Operands<T>& o, const Entry* table, const double* x, T kd, T id) {
    constexpr int L = int(sizeof(T) / sizeof(double));
    double k[L], i[L], f[11][L];
    std::memcpy(k, &kd, sizeof kd);
    std::memcpy(i, &id, sizeof id);
    for (int l = 0; l < L; ++l) {
        const Entry& en = table[size_t(int32_t(i[l]) + (kTableSize - 1))];
        const uint32_t q = uint32_t(k[l]) & 3;
        f[0][l] = en.sh, f[1][l] = en.sl, f[2][l] = en.ch, f[3][l] = en.cl;
        f[4][l] = en.s_hi, f[5][l] = en.s_lo, f[6][l] = en.c_hi, f[7][l] = en.c_lo;
        f[8][l] = double(q & 1);
        f[9][l] = (q & 2 ? -1.0 : 1.0) * (x[l] < 0 ? -1.0 : 1.0);
        f[10][l] = (q + 1) & 2 ? -1.0 : 1.0;
    }
    T* const to[11] = {&o.S, &o.Sl, &o.C, &o.Cl, &o.s_hi, &o.s_lo, &o.c_hi, &o.c_lo, &o.odd, &o.ss, &o.cs};
    for (int j = 0; j < 11; ++j) std::memcpy(to[j], f[j], sizeof(T));
}

// 2. sin x and cos x as double-doubles. The selections by odd are products
//    and sums with exact zeros (no value is 0 or infinite here), so exact.
template <class T>
[[gnu::always_inline]] inline void evaluate(T th, T tl, const Operands<T>& o, T& sh, T& sl, T& ch, T& cl) {
    const T S = o.S, Sl = o.Sl, C = o.C, Cl = o.Cl;
    T th_hi, th_lo;
    split(th, th_hi, th_lo);
    const T z = th * th;
    const T tau = th * (z * (-0x1.5555555555555p-3 + z * (0x1.1111111111111p-7 - z * 0x1.a01a01a01a01ap-13)));
    const T gam = z * (-0.5 + z * (0x1.5555555555555p-5 - z * 0x1.6c16c16c16c17p-10));
    T p, pe, h, l, srh, srl, crh, crl;
    // sin r = S + C th + [S gam + C tau + tl (C - S th)]
    two_prod(C, o.c_hi, o.c_lo, th, th_hi, th_lo, p, pe);
    two_sum(S, p, h, l);
    fast_two_sum(h, l + (pe + (Sl + (Cl * th + ((S * gam + C * tau) + tl * (C - S * th))))), srh, srl);
    // cos r = C - S th + [C gam - S tau - tl (S + C th)]
    two_prod(S, o.s_hi, o.s_lo, th, th_hi, th_lo, p, pe);
    two_sum(C, -p, h, l);
    fast_two_sum(h, l + (-pe + (Cl + (-(Sl * th) + ((C * gam - S * tau) - tl * (S + C * th))))), crh, crl);
    const T even = 1.0 - o.odd;
    sh = o.ss * (o.odd * crh + even * srh);
    sl = o.ss * (o.odd * crl + even * srl);
    ch = o.cs * (o.odd * srh + even * crh);
    cl = o.cs * (o.odd * srl + even * crl);
}

inline bool in_fast_range(double ax) { return ax >= 0x1p-27 && ax < kLargestAngle; }

// sin_cos_many over whole vectors V of doubles, count a multiple of their
// lanes, with the rounding test done as
// vectors too. A lane that the test does not decide, or outside the fast
// path's range, goes to sin_cos alone.
template <class V>
[[gnu::always_inline]] inline void sin_cos_many_vectors(const double* x, double* s, double* c, size_t count) {
    constexpr int L = int(sizeof(V) / sizeof(double));
    const Entry* const table = fast_path_table();
    const V zero = V{}, half = zero + 0.5;
    for (size_t b = 0; b + L <= count; b += L) {
        V xs;
        std::memcpy(&xs, x + b, sizeof xs);
        const V a = xs < zero ? -xs : xs;
        const Bits<V> fast = (a >= 0x1p-27) & (a < kLargestAngle);
        V th, tl, kd, id;
        reduce(fast ? a : half, th, tl, kd, id);
        Operands<V> o;
        fill_operands(o, table, x + b, kd, id);
        V sh, sl, ch, cl;
        evaluate(th, tl, o, sh, sl, ch, cl);
        const Bits<V> decided = fast & rounds_to_high(sh, sl) & rounds_to_high(ch, cl);
        std::memcpy(s + b, &sh, sizeof sh);
        std::memcpy(c + b, &ch, sizeof ch);
        for (int l = 0; l < L; ++l)
            if (!decided[l]) sin_cos(x[b + l], s[b + l], c[b + l]);
    }
}

}  // namespace
}  // namespace trig
