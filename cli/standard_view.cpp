#include "standard_view.h"

#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {
constexpr double kWeights[3] = {0.299, 0.587, 0.114};  // ITU-R BT.601 luma

// The grey spectrum is summed in fixed point, units of 2^-24: integer sums do
// not depend on the order in which the engine hands over the planes (which
// its threads decide), so the view's bytes are the same on every run, and
// the sum needs 16 bytes a frequency instead of every plane's 16. Each term
// w |X| <= 0.587 * 255 N^2 < 2^37 for every side the reader takes, so the
// sum of the three stays below 2^62; rounding a term to 2^-24 moves
// log(1 + |Y|) by less than 2^-23.
constexpr double kFixedScale = 0x1p24;
int64_t to_fixed(double x) { return std::llround(x * kFixedScale); }
}  // namespace

StandardView::StandardView(uint32_t n, bool grey, unsigned threads)
    : n_(n), grey_(grey), values_(new double[size_t(n) * n * (grey ? 1 : 3)]),
      sums_(grey ? new int64_t[2 * size_t(n) * n] : nullptr) {
    if (!grey) return;
    // Cleared by the team: a few hundred megabytes for a large picture.
    WorkerPool team(resolve_threads(threads));
    team.run(2 * size_t(n), nullptr,
             [&](size_t row, unsigned) { std::fill(sums_.get() + row * n, sums_.get() + (row + 1) * n, int64_t(0)); });
}

void StandardView::take(int plane, uint32_t u, uint32_t v0, uint32_t count, const double* re, const double* im) {
    const size_t nn = size_t(n_) * n_;
    if (grey_) {
        // Other threads may add another plane's values at the same places.
        int64_t* r = sums_.get() + index(u, v0);
        int64_t* i = r + nn;
        const double w = kWeights[plane];
        for (uint32_t k = 0; k < count; ++k) {
            std::atomic_ref<int64_t>(r[k]).fetch_add(to_fixed(w * re[k]), std::memory_order_relaxed);
            std::atomic_ref<int64_t>(i[k]).fetch_add(to_fixed(w * im[k]), std::memory_order_relaxed);
        }
        return;
    }
    double* m = values_.get() + nn * size_t(plane) + index(u, v0);
    for (uint32_t k = 0; k < count; ++k) m[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
}

std::vector<uint8_t> StandardView::picture(bool joint, unsigned threads, const std::atomic<bool>* cancel) {
    const uint32_t n = n_, h = n / 2;
    const size_t nn = size_t(n) * n;
    const int planes = grey_ ? 1 : 3;
    WorkerPool team(resolve_threads(threads));
    // log(1 + |X|) of each plane, in the engine's order [u][v], in place of
    // what was taken (grey: from the sums), in stretches
    // that each thread takes in turn; each stretch's largest value too.
    constexpr size_t kStretch = size_t(1) << 16;
    const size_t stretches = (nn + kStretch - 1) / kStretch;
    std::vector<double> tops(stretches * 3, 0.0);
    double* logs = values_.get();
    const bool grey = grey_;
    const bool done = team.run(stretches, cancel, [&](size_t s, unsigned) {
        const size_t i0 = s * kStretch, i1 = std::min(nn, i0 + kStretch);
        if (grey) {
            const int64_t* sums = sums_.get();
            for (size_t i = i0; i < i1; ++i) {
                const double re = double(sums[i]) / kFixedScale, im = double(sums[nn + i]) / kFixedScale;
                logs[i] = std::log1p(std::sqrt(re * re + im * im));
            }
        } else {
            for (int p = 0; p < 3; ++p)
                for (size_t i = i0; i < i1; ++i) logs[nn * size_t(p) + i] = std::log1p(logs[nn * size_t(p) + i]);
        }
        for (int p = 0; p < planes; ++p)
            tops[3 * s + size_t(p)] = *std::max_element(logs + nn * size_t(p) + i0, logs + nn * size_t(p) + i1);
    });
    if (!done) return {};
    double top[3] = {0, 0, 0};
    for (size_t s = 0; s < stretches; ++s)
        for (int p = 0; p < planes; ++p) top[p] = std::max(top[p], tops[3 * s + size_t(p)]);
    if (joint) top[0] = top[1] = top[2] = std::max({top[0], top[1], top[2]});

    // Pixel (x, y) of the view, y counted from the top, shows the frequency
    // ((y + h) mod n, (x + h) mod n) of the picture as seen (top row first).
    // The engine's rows run bottom-up, and reversing the rows of a picture
    // takes frequency u to n - u (times a phase, which |X| does not see).
    std::vector<uint8_t> out(nn * 3);
    constexpr uint32_t kRows = 16;
    if (!team.run((n + kRows - 1) / kRows, cancel, [&](size_t item, unsigned) {
            for (uint32_t y = uint32_t(item) * kRows; y < std::min(n, uint32_t(item + 1) * kRows); ++y) {
                const uint32_t u = (n - (y + h) % n) % n;
                for (uint32_t x = 0; x < n; ++x) {
                    const size_t at = index(u, (x + h) % n);
                    uint8_t* px = out.data() + (size_t(y) * n + x) * 3;
                    for (int c = 0; c < 3; ++c) {
                        const int p = grey ? 0 : c;
                        const double l = logs[nn * size_t(p) + at];
                        px[c] = top[p] > 0 ? uint8_t(l / top[p] * 255.0 + 0.5) : 0;
                    }
                }
            }
        }))
        return {};
    return out;
}
