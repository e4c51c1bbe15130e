// The engine's correctly rounded sine and cosine against MPFR: every angle
// of several sides, random doubles over the whole range, the arguments
// where the reduction or the rounding is hardest, and the fast path's error
// bound, which the rounding test relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "correctly_rounded_trig.h"
#include "dft.h"
#include "trig_cases.h"

namespace {

// x's sine and cosine, by both paths, against MPFR; false (with a message) if any differs.
::testing::AssertionResult rounds_correctly(double x, bool exact_path = false) {
    double s, c, ms, mc;
    trig::sin_cos(x, s, c);
    mpfr_sin_cos(x, ms, mc);
    if (s != ms || c != mc)
        return ::testing::AssertionFailure() << std::hexfloat << "x = " << x << ": sin " << s << " (MPFR " << ms
                                             << "), cos " << c << " (MPFR " << mc << ")";
    if (exact_path) {
        double es, ec;
        trig::exact_sin_cos(x, es, ec);
        if (es != ms || ec != mc)
            return ::testing::AssertionFailure()
                   << std::hexfloat << "x = " << x << ": the exact path gives " << es << ", " << ec;
    }
    return ::testing::AssertionSuccess();
}

TEST(CorrectlyRoundedTrig, EveryAngleOfSeveralSides) {
    for (uint32_t n : {8u, 100u, 512u, 526u, 1018u}) {
        size_t bad = 0;
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t k = 0; k < n; ++k) {
                const auto r = rounds_correctly(dft_angle(j, k, n), n <= 100);
                if (!r && ++bad <= 3)
                    ADD_FAILURE() << "n = " << n << ", j = " << j << ", k = " << k << ": " << r.message();
            }
        EXPECT_EQ(bad, 0u) << "side " << n;
    }
}

// The engine's tables call sin_cos_many, two, four or eight lanes at a time: the
// same bits as one at a time, for any count and with values of every kind
// among them.
TEST(CorrectlyRoundedTrig, ManyAtOnceGivesTheSameBits) {
    std::vector<double> x;
    for (uint32_t j = 0; j < 526; ++j)
        for (uint32_t k = 0; k < 526; k += 3) x.push_back(dft_angle(j, k, 526));
    for (double v : {0.0, -0.0, 0x1p-30, -1.5, 0x1p18, std::numeric_limits<double>::quiet_NaN(), 0x1.6c6cbc45dc8dep+5})
        x.insert(x.begin() + long(x.size() / 2), v);
    for (unsigned lanes : {2u, 4u, 8u}) {
        for (size_t count : {x.size(), size_t(1), size_t(2), size_t(3), size_t(4), size_t(9), size_t(17)}) {
            std::vector<double> s(count), c(count);
            if (!trig::sin_cos_many_lanes(lanes, x.data() + x.size() - count, s.data(), c.data(), count)) {
                std::printf("no %u lanes on this processor\n", lanes);
                break;
            }
            for (size_t i = 0; i < count; ++i) {
                double s1, c1;
                const double a = x[x.size() - count + i];
                trig::sin_cos(a, s1, c1);
                ASSERT_TRUE(std::memcmp(&s1, &s[i], sizeof s1) == 0 && std::memcmp(&c1, &c[i], sizeof c1) == 0)
                    << lanes << " lanes, " << std::hexfloat << a << ": " << s[i] << ", " << c[i] << " one at a time "
                    << s1 << ", " << c1;
            }
        }
    }
}

TEST(CorrectlyRoundedTrig, RandomDoublesOverTheRange) {
    std::mt19937_64 random(22);
    size_t bad = 0;
    for (int i = 0; i < 400000; ++i) {
        // Every binade from 2^-30 to 2^17, each mantissa alike, both signs.
        const int e = int(random() % 48) - 30;
        double x = std::ldexp(1.0 + double(random() >> 12) * 0x1p-52, e);
        if (random() & 1) x = -x;
        const auto r = rounds_correctly(x, i % 16 == 0);
        if (!r && ++bad <= 3) ADD_FAILURE() << r.message();
    }
    EXPECT_EQ(bad, 0u);
}

TEST(CorrectlyRoundedTrig, HardArgumentsAndTheEdgesOfTheRange) {
    const double cases[] = {
        0x1.6c6cbc45dc8dep+5,   // the double below 2^18 nearest a multiple of pi/2: 29 pi/2 - 2^-60.5
        0x1.67e57cdd4dc54p+15,  // the nearest one in [2^15, 2^18): 29327 pi/2, 2^-52.7 off
        0x1.921fb54442d18p+0,   // pi/2, pi, 2 pi, 3 pi/2 as doubles
        0x1.921fb54442d18p+1,
        0x1.921fb54442d18p+2,
        0x1.2d97c7f3321d2p+2,
        0x1.921fb54442d18p-1,  // pi/4: the reduction's quadrant boundary
        0x1.921fb54442d19p-1,
        kAngleFactor,
        kAngleFactor / 2,
        kAngleFactor * kLargestSide,
        0x1p-27,
        0x1.fffffffffffffp-28,
        0x1.0000000000001p-27,
        0x1p-26,  // the shortcut for small x
        1.0 / 128,
        1.0 / 256,
        101.0 / 128,
        0.78539816339744828,  // the table's points
        0x1.fffffffffffffp+17,
        0x1p17,
        1.0,
        2.0,
        3.0,
        1e5,
        123456.789,
    };
    for (double x : cases) {
        EXPECT_TRUE(rounds_correctly(x, true));
        EXPECT_TRUE(rounds_correctly(-x, true));
    }
    double s, c;
    trig::sin_cos(0.0, s, c);
    EXPECT_TRUE(s == 0 && !std::signbit(s) && c == 1);
    trig::sin_cos(-0.0, s, c);
    EXPECT_TRUE(s == 0 && std::signbit(s) && c == 1);
    trig::sin_cos(0x1p-1074, s, c);
    EXPECT_TRUE(s == 0x1p-1074 && c == 1);
    for (double x :
         {0x1p18, -0x1p18, 1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        trig::sin_cos(x, s, c);
        EXPECT_TRUE(std::isnan(s) && std::isnan(c)) << x;
    }
}

// The rounding test is only as good as the fast path's bound: measured
// against 400-bit values on the engine's angles and random doubles.
TEST(CorrectlyRoundedTrig, FastPathWithinItsBound) {
    mpfr_t a, y, d;
    mpfr_inits2(400, a, y, d, (mpfr_ptr)0);
    double worst = 0;
    auto check = [&](double x) {
        double v[4];
        if (!trig::fast_sin_cos(x, v[0], v[1], v[2], v[3])) return;
        for (int f = 0; f < 2; ++f) {
            mpfr_set_d(a, x, MPFR_RNDN);
            f == 0 ? mpfr_sin(y, a, MPFR_RNDN) : mpfr_cos(y, a, MPFR_RNDN);
            mpfr_sub_d(d, y, v[2 * f], MPFR_RNDN);
            mpfr_sub_d(d, d, v[2 * f + 1], MPFR_RNDN);
            mpfr_div(d, d, y, MPFR_RNDN);
            worst = std::max(worst, std::fabs(mpfr_get_d(d, MPFR_RNDN)) / trig::kFastPathError);
        }
    };
    for (uint32_t n : {100u, 526u})
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t k = 0; k < n; ++k) check(dft_angle(j, k, n));
    std::mt19937_64 random(23);
    for (int i = 0; i < 200000; ++i) check(std::ldexp(1.0 + double(random() >> 12) * 0x1p-52, int(random() % 46) - 27));
    for (double x : {0x1.6c6cbc45dc8dep+5, 0x1.67e57cdd4dc54p+15}) check(x);
    mpfr_clears(a, y, d, (mpfr_ptr)0);
    std::printf("fast path: largest error %.3g of its bound 2^-65\n", worst);
    EXPECT_LE(worst, 1.0);
}

// The reduction's error bound rests on |r| >= 2^-60.49 for k >= 1: no
// double below 2^18 nearer a multiple of pi/2. The nearest double to
// k pi/2 is the nearest of all, so every k up to 2^18 / (pi/2) settles it.
TEST(TrigReduction, NoDoubleNearerAMultipleOfHalfPi) {
    mpfr_t half_pi, m, d;
    mpfr_inits2(400, half_pi, m, d, (mpfr_ptr)0);
    mpfr_const_pi(half_pi, MPFR_RNDN);
    mpfr_div_ui(half_pi, half_pi, 2, MPFR_RNDN);
    double least = 1;
    long at = 0;
    for (long k = 1;; ++k) {
        mpfr_mul_ui(m, half_pi, (unsigned long)k, MPFR_RNDN);
        const double x = mpfr_get_d(m, MPFR_RNDN);
        if (x >= 0x1p18) break;
        mpfr_sub_d(d, m, x, MPFR_RNDN);
        const double dist = std::fabs(mpfr_get_d(d, MPFR_RNDN));
        if (dist < least) least = dist, at = k;
    }
    mpfr_clears(half_pi, m, d, (mpfr_ptr)0);
    std::printf("reduction: least distance 2^%.4f, at k = %ld\n", std::log2(least), at);
    EXPECT_GE(least, std::exp2(-60.49));
}

// The engine's angles hardest to round: those the fast path leaves to the
// exact path, over every angle of every even side up to 300, of Bluestein
// sides, and of rows of the largest side, each checked against MPFR, with
// the hardest one's distance from a midpoint.
TEST(CorrectlyRoundedTrig, HardestAnglesOfTheEngine) {
    std::vector<HardAngle> hard;
    for (uint32_t n = 2; n <= 300; n += 2) hard_angles(n, 0, n, hard);
    for (uint32_t n : {526u, 1018u, 2046u}) hard_angles(n, 0, n, hard);
    hard_angles(kLargestSide, kLargestSide - 40, kLargestSide, hard);
    hard_angles(kLargestSide, 1, 41, hard);
    ASSERT_GT(hard.size(), 1000u);
    size_t bad = 0;
    double hardest = 0;
    HardAngle at{};
    bool at_sine = false;
    for (const HardAngle& h : hard) {
        const auto r = rounds_correctly(h.x, true);
        if (!r && ++bad <= 3)
            ADD_FAILURE() << "n = " << h.n << ", j = " << h.j << ", k = " << h.k << ": " << r.message();
        for (bool sine : {true, false}) {
            const double d = midpoint_distance(h.x, sine);
            if (d < hardest) hardest = d, at = h, at_sine = sine;
        }
    }
    EXPECT_EQ(bad, 0u);
    std::printf(
        "%zu angles left to the exact path; the hardest: %s(%a) (n = %u, j = %u, k = %u) within 2^%.1f ulp of a "
        "midpoint\n",
        hard.size(), at_sine ? "sin" : "cos", at.x, at.n, at.j, at.k, hardest);
}

}  // namespace
