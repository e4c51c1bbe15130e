// The batched FFT against a long-double direct DFT: its measured error stays below the
// plan's bound on random and adversarial inputs, and every way of cutting the sequences
// into calls, and every vector set, gives the same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "fft_buffer.h"
#include "fft_plan.h"
#include "fft_tables.h"

namespace {

struct Block {
    size_t n, stride;
    std::vector<double> re, im;
    Block(size_t n_, size_t stride_) : n(n_), stride(stride_), re(n_ * stride_), im(n_ * stride_) {}
};

// The inputs, one a sequence; sequence s element t.
enum Pattern { kRandom, kBytes, kEqual, kAlternating, kSpike, kDynamic, kRamp, kTone, kPatterns };

void fill(Block& b, size_t s, int pattern, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const size_t spike = rng() % b.n;
    for (size_t t = 0; t < b.n; ++t) {
        double re = 0, im = 0;
        switch (pattern) {
        case kRandom:
            re = unit(rng), im = unit(rng);
            break;
        case kBytes:
            re = double(rng() % 256);
            break;
        case kEqual:
            re = 255.0, im = -255.0;
            break;
        case kAlternating:
            re = t % 2 ? -1.0 : 1.0, im = t % 2 ? 0.5 : -0.5;
            break;
        case kSpike:
            re = t == spike ? 3.0 : 0.0, im = t == spike ? -7.0 : 0.0;
            break;
        case kDynamic:                                                    // magnitudes from 1e-100 to 1e100
            re = unit(rng), re = std::ldexp(re, int(rng() % 665) - 332);  // one draw after the other
            im = unit(rng), im = std::ldexp(im, int(rng() % 665) - 332);
            break;
        case kRamp:
            re = double(t) * 255.0, im = double(rng() % 256);
            break;  // energy in the low bins
        default:    // a pure tone: all of the output in one bin, the classic hard case
            re = std::cos(6.283185307179586 * double(t * (spike % 5 + 1) % b.n) / double(b.n));
            im = std::sin(6.283185307179586 * double(t * (spike % 5 + 1) % b.n) / double(b.n));
            break;
        }
        b.re[t * b.stride + s] = re;
        b.im[t * b.stride + s] = im;
    }
}

// ||y_hat - y|| / ||x|| against the direct sum in long double, with roots from an
// independent long-double computation.
double measured_error(const Block& x, const Block& y, size_t s) {
    const size_t n = x.n;
    constexpr long double kTwoPi = 6.28318530717958647692528676655900577L;
    std::vector<long double> c(n), sn(n);
    for (size_t e = 0; e < n; ++e) c[e] = std::cos(kTwoPi * e / n), sn[e] = -std::sin(kTwoPi * e / n);
    long double err = 0, norm = 0;
    for (size_t k = 0; k < n; ++k) {
        long double sr = 0, si = 0;
        for (size_t t = 0, e = 0; t < n; ++t, e = e + k >= n ? e + k - n : e + k) {
            const long double xr = x.re[t * x.stride + s], xi = x.im[t * x.stride + s];
            sr += xr * c[e] - xi * sn[e];
            si += xr * sn[e] + xi * c[e];
        }
        const long double dr = y.re[k * y.stride + s] - sr, di = y.im[k * y.stride + s] - si;
        err += dr * dr + di * di;
        const long double xr = x.re[k * x.stride + s], xi = x.im[k * x.stride + s];
        norm += xr * xr + xi * xi;
    }
    return norm == 0 ? 0.0 : double(std::sqrt(err / norm));
}

void transform(const fft::Plan& plan, Block& b, size_t first, size_t last) {
    std::vector<double> scratch(plan.scratch_doubles(last - first));
    plan.columns(b.re.data(), b.im.data(), b.stride, first, last, scratch.data());
}

std::vector<uint32_t> bound_test_sizes() {
    std::vector<uint32_t> sizes;
    for (uint32_t n = 1; n <= 64; ++n) sizes.push_back(n);
    for (uint32_t n : {96u, 97u, 128u, 130u, 250u, 256u, 263u, 512u, 526u, 1018u, 1024u, 2048u}) sizes.push_back(n);
#if defined(NDEBUG)
    // The direct sums of the longest ones take minutes in the unoptimised sanitizer build,
    // which checks the same code on the others.
    for (uint32_t n : {4096u, 2u * 4099u}) sizes.push_back(n);
#endif
    return sizes;
}

TEST(FftPlan, ErrorStaysBelowTheBound) {
    std::mt19937_64 rng(20261221);
    double worst[3] = {0, 0, 0};  // mixed radix, Bluestein, any with n >= 256
    uint32_t worst_n[3] = {0, 0, 0};
    for (uint32_t n : bound_test_sizes()) {
        SCOPED_TRACE(n);
        const fft::Plan plan(n);
        ASSERT_EQ(plan.size(), n);
        // The long sequences with fewer copies: the direct sum is quadratic.
        const size_t copies = n > 2048 ? 1 : n > 256 ? 2 : 3, count = copies * kPatterns;
        Block x(n, count + 3);
        for (size_t s = 0; s < count; ++s) fill(x, s, int(s % kPatterns), rng);
        Block y = x;
        transform(plan, y, 0, count);
        // The block's sequences past `count` are not the plan's to touch.
        for (size_t t = 0; t < n; ++t)
            for (size_t s = count; s < x.stride; ++s)
                ASSERT_TRUE(y.re[t * x.stride + s] == x.re[t * x.stride + s] &&
                            y.im[t * x.stride + s] == x.im[t * x.stride + s]);
        for (size_t s = 0; s < count; ++s) {
            const double error = measured_error(x, y, s);
            const double ratio = error == 0 ? 0.0 : error / plan.error_factor();
            EXPECT_LT(ratio, 1.0) << "pattern " << s % kPatterns;
            const int kind = std::strncmp(plan.method(), "Bluestein", 9) == 0;
            if (ratio > worst[kind]) worst[kind] = ratio, worst_n[kind] = n;
            if (n >= 256 && ratio > worst[2]) worst[2] = ratio, worst_n[2] = n;
        }
    }
    std::printf(
        "largest measured error / bound: mixed radix %.3g (n = %u), Bluestein %.3g (n = %u), n >= 256 %.3g (n = %u)\n",
        worst[0], worst_n[0], worst[1], worst_n[1], worst[2], worst_n[2]);
}

// Where the bound is tightest (short lengths, few passes), many random sequences with full
// mantissas and mixed signs and scales, in one block: none may exceed it.
TEST(FftPlan, ManyShortSequencesStayBelowTheBound) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    double worst = 0;
    for (uint32_t n = 2; n <= 16; ++n) {
        const fft::Plan plan(n);
        const size_t count = 2000;
        Block x(n, count);
        for (size_t i = 0; i < x.re.size(); ++i) {
            const double re = unit(rng), im = unit(rng);
            const int re_scale = int(rng() % 7), im_scale = int(rng() % 7);
            x.re[i] = std::ldexp(re, re_scale);
            x.im[i] = rng() % 4 == 0 ? 0.0 : std::ldexp(im, im_scale);
        }
        Block y = x;
        transform(plan, y, 0, count);
        for (size_t s = 0; s < count; ++s) {
            const double ratio = measured_error(x, y, s) / plan.error_factor();
            ASSERT_LT(ratio, 1.0) << "n " << n << " sequence " << s;
            worst = std::max(worst, ratio);
        }
    }
    std::printf("largest measured error / bound over 30000 short sequences: %.3g\n", worst);
}

TEST(FftPlan, BoundGrowsLikeLogN) {
    // The bound must stay useful: a few units of 2^-53 per pass, times sqrt(n); Bluestein's
    // two transforms of more than twice the length and its products cost about ten times.
    for (uint32_t n : {2u, 64u, 1024u, 4096u, 130u, 154u, 526u, 1018u, 8198u, 2u * 6689u}) {
        const fft::Plan plan(n);
        const double per_sqrt_n = plan.error_factor() / std::sqrt(double(n)) / 0x1p-53;
        std::printf("n = %u (%s): bound / (sqrt(n) u) = %.1f\n", n, plan.method(), per_sqrt_n);
        EXPECT_LT(per_sqrt_n, 150.0 * std::log2(double(n) + 1));
    }
}

// Bluestein's inner length: 2^a 3^b 5^c, long enough for the convolution, at most a
// quarter longer than that, and the one whose passes round least (a power of two where
// one is in reach: 2 * 6689 over 32768, not the shortest, 27000, whose bound is 1.7 times as large).
TEST(FftPlan, BluesteinLengthLongEnoughAndRoundingLeast) {
    for (uint32_t n = 2; n <= 20000; ++n) {
        if (!fft::radices_of(n).empty()) continue;
        const uint32_t m = fft::bluestein_size(n), least = 2 * n - 1;
        uint32_t rest = m;
        for (uint32_t p : {2u, 3u, 5u})
            while (rest % p == 0) rest /= p;
        ASSERT_EQ(rest, 1u) << n;
        ASSERT_GE(m, least) << n;
        ASSERT_LE(m, least + least / 4) << n;
    }
    EXPECT_EQ(fft::bluestein_size(2 * 6689), 32768u);
    EXPECT_EQ(fft::bluestein_size(6689), 16384u);
    const fft::Plan plan(2 * 6689);
    EXPECT_STREQ(plan.method(), "Bluestein over 32768, 2 4 4 4 4 4 4 4");
    EXPECT_LT(plan.error_factor(), 1.2e-11);
}

TEST(FftPlan, TwiddlesWithinTheirStatedError) {
    constexpr long double kTwoPi = 6.28318530717958647692528676655900577L;
    double worst = 0;
    for (uint64_t n : {3u, 5u, 8u, 12u, 1000u, 4096u, 16384u, 6000u}) {
        for (uint64_t e = 0; e < n; ++e) {
            const fft::LdComplex w = fft::unit_root(e, n);
            const long double dr = double(w.re) - std::cos(kTwoPi * e / n);
            const long double di = double(w.im) + std::sin(kTwoPi * e / n);
            worst = std::max(worst, double(std::sqrt(dr * dr + di * di)));
        }
    }
    std::printf("largest twiddle error: %.3g u (stated %.3g u)\n", worst / 0x1p-53, fft::twiddle_error() / 0x1p-53);
    EXPECT_LT(worst, fft::twiddle_error() / 2);
}

// Any split of the sequences into calls, any stride, rows or columns, and every vector
// set: the same bits.
TEST(FftPlan, SplitsStridesAndVectorSetsAgree) {
    std::mt19937_64 rng(7);
    for (uint32_t n : {1u, 6u, 12u, 64u, 130u, 154u, 526u, 1024u}) {
        SCOPED_TRACE(n);
        const fft::Plan plan(n);
        const size_t count = 21;
        Block all(n, count);
        for (size_t s = 0; s < count; ++s) fill(all, s, int(s % kPatterns), rng);
        Block one(n, count + 5), ranges(n, count + 11);
        const Block one_input = all;
        for (size_t t = 0; t < n; ++t) {
            std::memcpy(&one.re[t * one.stride], &all.re[t * count], count * sizeof(double));
            std::memcpy(&one.im[t * one.stride], &all.im[t * count], count * sizeof(double));
        }
        for (size_t t = 0; t < n; ++t) {
            std::memcpy(&ranges.re[t * ranges.stride + 2], &all.re[t * count], count * sizeof(double));
            std::memcpy(&ranges.im[t * ranges.stride + 2], &all.im[t * count], count * sizeof(double));
        }
        transform(plan, all, 0, count);
        for (size_t s = 0; s < count; ++s) transform(plan, one, s, s + 1);
        transform(plan, ranges, 2, 5);
        transform(plan, ranges, 5, 18);
        transform(plan, ranges, 18, count + 2);
        for (size_t t = 0; t < n; ++t) {
            for (size_t s = 0; s < count; ++s) {
                const double r = all.re[t * count + s], i = all.im[t * count + s];
                ASSERT_EQ(std::memcmp(&r, &one.re[t * one.stride + s], 8), 0) << t << " " << s;
                ASSERT_EQ(std::memcmp(&i, &one.im[t * one.stride + s], 8), 0) << t << " " << s;
                ASSERT_EQ(std::memcmp(&r, &ranges.re[t * ranges.stride + s + 2], 8), 0) << t << " " << s;
                ASSERT_EQ(std::memcmp(&i, &ranges.im[t * ranges.stride + s + 2], 8), 0) << t << " " << s;
            }
        }
        // rows() on the transpose, over two calls; then every vector set, columns and rows.
        Block transposed(count, n + 3);
        for (size_t t = 0; t < n; ++t) {
            for (size_t s = 0; s < count; ++s) {
                transposed.re[s * transposed.stride + t] = one_input.re[t * count + s];
                transposed.im[s * transposed.stride + t] = one_input.im[t * count + s];
            }
        }
        std::vector<double> scratch(plan.scratch_doubles(count));
        auto same_as_all = [&](const Block& b, bool rows) {
            for (size_t t = 0; t < n; ++t) {
                for (size_t s = 0; s < count; ++s) {
                    const size_t at = rows ? s * b.stride + t : t * b.stride + s;
                    ASSERT_EQ(std::memcmp(&all.re[t * count + s], &b.re[at], 8), 0) << t << " " << s;
                    ASSERT_EQ(std::memcmp(&all.im[t * count + s], &b.im[at], 8), 0) << t << " " << s;
                }
            }
        };
        {
            Block rows = transposed;
            plan.rows(rows.re.data(), rows.im.data(), rows.stride, 0, 9, scratch.data());
            plan.rows(rows.re.data(), rows.im.data(), rows.stride, 9, count, scratch.data());
            same_as_all(rows, true);
        }
        for (int k = 0; k < fft::Plan::vector_sets(); ++k) {
            SCOPED_TRACE("vector set " + std::to_string(k));
            Block columns = one_input, rows = transposed;
            plan.columns_with_set(k, columns.re.data(), columns.im.data(), columns.stride, 0, count, scratch.data());
            plan.rows_with_set(k, rows.re.data(), rows.im.data(), rows.stride, 0, count, scratch.data());
            same_as_all(columns, false);
            same_as_all(rows, true);
        }
        // The columns outside the range stay untouched.
        EXPECT_EQ(ranges.re[1], 0.0);
        EXPECT_EQ(ranges.re[count + 2], 0.0);
    }
}

// Rows of random bytes, n of count each, and their row pointers.
struct BytePlane {
    std::vector<std::vector<uint8_t>> rows;
    std::vector<const uint8_t*> at;
    BytePlane(size_t n, size_t count, std::mt19937_64& rng) : rows(n, std::vector<uint8_t>(count)) {
        for (auto& r : rows) {
            for (uint8_t& v : r) v = uint8_t(rng());
            at.push_back(r.data());
        }
    }
};

// Columns read from rows of bytes as x + i y: the same bits as that input
// written out and transformed, in ranges that end inside strips; radix and
// Bluestein.
TEST(FftPlan, ColumnsReadFromBytes) {
    std::mt19937_64 rng(11);
    for (uint32_t n : {2u, 6u, 64u, 130u, 526u, 1024u}) {
        SCOPED_TRACE(n);
        const fft::Plan plan(n);
        const size_t count = 37;
        const BytePlane x(n, count, rng), y(n, count, rng);
        std::vector<double> scratch(plan.scratch_doubles(count));
        Block written(n, count), read(n, count);
        for (size_t t = 0; t < n; ++t)
            for (size_t s = 0; s < count; ++s) {
                written.re[t * count + s] = x.rows[t][s];
                written.im[t * count + s] = y.rows[t][s];
            }
        transform(plan, written, 0, count);
        for (size_t first : {size_t(0), size_t(3), size_t(20)}) {
            const size_t last = first == 0 ? 3 : first == 3 ? 20 : count;
            plan.columns_of_bytes(x.at.data(), y.at.data(), read.re.data(), read.im.data(), count, first, last,
                                  scratch.data());
        }
        ASSERT_EQ(std::memcmp(written.re.data(), read.re.data(), written.re.size() * 8), 0);
        ASSERT_EQ(std::memcmp(written.im.data(), read.im.data(), written.im.size() * 8), 0);
    }
}

// What a side's plan will need, known without making it.
TEST(FftPlan, ScratchKnownWithoutThePlan) {
    for (uint32_t n : {1u, 2u, 3u, 6u, 64u, 130u, 263u, 526u, 1018u, 1024u, 4096u, 2u * 6689u}) {
        const fft::Plan plan(n);
        EXPECT_EQ(fft::Plan::scratch_doubles_for(n), plan.scratch_doubles(plan.strip_width())) << n;
        EXPECT_EQ(fft::Plan::strip_width_for_columns(), plan.strip_width()) << n;
    }
}

// One plan, several threads with their own scratch and sequences: the same bits as one.
TEST(FftPlan, SharedByThreads) {
    std::mt19937_64 rng(11);
    for (uint32_t n : {1024u, 526u}) {
        const fft::Plan plan(n);
        const size_t count = 64;
        Block alone(n, count);
        for (size_t s = 0; s < count; ++s) fill(alone, s, kRandom, rng);
        Block shared = alone;
        transform(plan, alone, 0, count);
        std::vector<std::thread> team;
        for (size_t w = 0; w < 4; ++w) team.emplace_back([&, w] { transform(plan, shared, w * 16, w * 16 + 16); });
        for (std::thread& t : team) t.join();
        EXPECT_EQ(std::memcmp(alone.re.data(), shared.re.data(), alone.re.size() * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(alone.im.data(), shared.im.data(), alone.im.size() * sizeof(double)), 0);
    }
}

TEST(FftBuffer, AlignedWritableAndMovable) {
    for (size_t count : {size_t(1), size_t(1000), size_t(1) << 20}) {
        fft::Buffer b(count);
        ASSERT_EQ(b.size(), count);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 64, 0u);
        b[0] = 1.0, b[count - 1] = 2.0;
        fft::Buffer moved(std::move(b));
        EXPECT_EQ(moved[count - 1], 2.0);
        EXPECT_EQ(b.data(), nullptr);
    }
    EXPECT_EQ(fft::Buffer(0).data(), nullptr);
}

TEST(FftPlan, RefusesLengthsOutOfRange) {
    EXPECT_THROW(fft::Plan(0), std::invalid_argument);
    EXPECT_THROW(fft::Plan(fft::Plan::kMaxSize + 1), std::invalid_argument);
    EXPECT_EQ(fft::Plan(8).strip_width() % 4, 0u);
}

}  // namespace
