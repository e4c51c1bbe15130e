// The usual view's bytes against the plain computation in doubles, for
// spectra built to sit on the rounding edges of the scale, handed over in
// orders that put the zero frequency first or last, with a second pass
// where the view asks for one.
#include "standard_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

namespace {

struct Spectrum {
    uint32_t n;
    uint64_t sums[3];
    std::vector<double> re[3], im[3];  // [u * n + v]
};

// Each plane: a zero frequency of S, and values whose log(1 + |X|) lies a
// few steps of a double from a rounding edge (k + 0.5) T / 255 of the scale
// T = log(1 + S), at random phases; some zeros. `on_edges`: the share of
// values put on edges (the rest anywhere below S).
Spectrum edge_spectrum(uint32_t n, uint32_t seed, double on_edges) {
    std::mt19937_64 rng(seed);
    Spectrum s{n, {255ull * n * n / 2, 1000, 3}, {}, {}};  // a bright plane, a dark one, a faint one
    std::uniform_real_distribution<double> unit(0, 1);
    for (int p = 0; p < 3; ++p) {
        const double sum = double(s.sums[p]), t = std::log1p(sum);
        s.re[p].assign(size_t(n) * n, 0.0);
        s.im[p].assign(size_t(n) * n, 0.0);
        for (size_t i = 1; i < size_t(n) * n; ++i) {
            if (rng() % 11 == 0) continue;
            double m;
            if (unit(rng) < on_edges) {
                const double l = (int(rng() % 255) + 0.5) * t / 255 + (int(rng() % 9) - 4) * std::ldexp(t, -52);
                m = std::expm1(l);
            } else {
                m = sum * unit(rng);
            }
            m = std::min(m, sum);
            const double phase = 6.283 * unit(rng);
            s.re[p][i] = m * std::cos(phase);
            s.im[p][i] = m * std::sin(phase);
        }
        s.re[p][0] = sum;
    }
    return s;
}

// The view as it was computed in doubles, whole.
std::vector<uint8_t> plain_view(const Spectrum& s, bool joint) {
    const uint32_t n = s.n, h = n / 2;
    std::vector<double> logs[3];
    double top[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
        for (size_t i = 0; i < size_t(n) * n; ++i)
            logs[p].push_back(std::log1p(std::sqrt(s.re[p][i] * s.re[p][i] + s.im[p][i] * s.im[p][i])));
        top[p] = *std::max_element(logs[p].begin(), logs[p].end());
    }
    if (joint) top[0] = top[1] = top[2] = std::max({top[0], top[1], top[2]});
    std::vector<uint8_t> out(size_t(n) * n * 3);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const size_t at = size_t((n - (y + h) % n) % n) * n + (x + h) % n;
            for (int c = 0; c < 3; ++c)
                out[(size_t(y) * n + x) * 3 + size_t(c)] = top[c] > 0 ? uint8_t(logs[c][at] / top[c] * 255.0 + 0.5) : 0;
        }
    return out;
}

// The spectrum's rows to a view, in halves of rows on `threads` threads,
// zero frequency first (order 0) or last (order 1); `sums` as the view is
// told them. Whether it asked for a second pass.
std::vector<uint8_t> view_of(const Spectrum& s, const uint64_t sums[3], bool joint, int order, unsigned threads,
                             bool* second) {
    StandardView view(s.n, false, joint, sums);
    const uint32_t n = s.n, h = n / 2;
    auto hand = [&](unsigned t) {
        for (uint32_t j = t; j < 2 * n; j += threads) {
            const uint32_t row = order ? 2 * n - 1 - j : j, u = row / 2, v0 = row % 2 ? h : 0;
            for (int p = 0; p < 3; ++p) {
                const size_t at = size_t(u) * n + v0;
                view.take(p, u, v0, h, s.re[p].data() + at, s.im[p].data() + at);
            }
        }
    };
    auto pass = [&] {
        std::vector<std::thread> team;
        for (unsigned t = 0; t < threads; ++t) team.emplace_back(hand, t);
        for (std::thread& t : team) t.join();
    };
    pass();
    *second = view.needs_second_pass();
    if (*second) {
        view.second_pass();
        pass();
        EXPECT_FALSE(view.needs_second_pass());
    }
    return view.picture(2);
}

TEST(StandardView, BytesOfDoublesOnTheEdges) {
    struct Case {
        uint32_t n;
        double on_edges;
        bool wrong_sums;  // sums that put the scale outside the view's window
        bool second;      // a second pass expected
    } cases[] = {
        {64, 0.1, false, false},    // values on edges, fewer than the view keeps
        {384, 0.9, false, true},    // more than it keeps
        {64, 0.0, true, true},      // a scale outside the window
        {128, 0.01, false, false},  // a photograph's share, and more
    };
    for (const Case& c : cases) {
        const Spectrum s = edge_spectrum(c.n, c.n, c.on_edges);
        uint64_t sums[3];
        for (int p = 0; p < 3; ++p) sums[p] = c.wrong_sums ? s.sums[p] * 2 + 1 : s.sums[p];
        for (bool joint : {false, true}) {
            const std::vector<uint8_t> want = plain_view(s, joint);
            for (int order : {0, 1})
                for (unsigned threads : {1u, 4u}) {
                    bool second = false;
                    EXPECT_EQ(view_of(s, sums, joint, order, threads, &second), want)
                        << c.n << " joint " << joint << " order " << order << " threads " << threads;
                    EXPECT_EQ(second, c.second) << c.n << " on edges " << c.on_edges;
                }
        }
    }
}

TEST(StandardView, ColourViewHoldsAByteAValue) {
    EXPECT_EQ(StandardView::bytes_needed(4000, true), 24ull * 4000 * 4000);
    EXPECT_LT(StandardView::bytes_needed(4000, false), 3ull * 4000 * 4000 + 4000ull * 4000 / 4);
}

}  // namespace
