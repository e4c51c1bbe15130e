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
// The byte of a log l on the scale t: the view's one rounding. For l >= 0
// and t > 0 it is nondecreasing in l and nonincreasing in t: each step (a
// correctly rounded division, a product by 255, a sum with 0.5, the
// truncation) is monotone.
uint8_t byte_of(double l, double t) { return t > 0 ? uint8_t(l / t * 255.0 + 0.5) : 0; }

// Where a plane's scale T, the largest log(1 + |X|), must lie. Its zero
// frequency is the sum S of its samples, and |X(u, v)| <= S for any angles;
// the engines' values lie far closer to the definition's than S 2^-24 + 2^-12
// (the fft engine's bound is below 1, and 2^-40 S past small sides; sums in
// double err by about N 2^-53 S). The window is only a guess that saves
// work: the view checks T against it once every value is in.
void scale_window(uint64_t sum, double& lo, double& hi) {
    if (sum == 0) {
        lo = hi = 0;  // a plane of zeros: a spectrum of zeros
        return;
    }
    const double s = double(sum), slack = s * 0x1p-24 + 0x1p-12;
    lo = std::log1p(std::max(0.0, s - slack));
    hi = std::log1p(s + slack);
}

void raise_to(std::atomic<double>& top, double l) {
    double seen = top.load(std::memory_order_relaxed);
    while (l > seen && !top.compare_exchange_weak(seen, l, std::memory_order_relaxed)) {}
}
}  // namespace

uint64_t StandardView::bytes_needed(uint64_t n, bool grey) {
    return grey ? 24 * n * n : 3 * n * n + 3 * exact_room(n) * sizeof(Exact);
}

StandardView::StandardView(uint32_t n, bool grey, bool joint, const uint64_t sums[3], unsigned threads)
    : n_(n), grey_(grey), joint_(joint) {
    const size_t nn = size_t(n) * n;
    if (grey) {
        sums_.reset(new int64_t[2 * nn]);
        logs_.reset(new double[nn]);
        // Cleared by the team: a few hundred megabytes for a large picture.
        WorkerPool team(resolve_threads(threads));
        team.run(2 * size_t(n), nullptr, [&](size_t row, unsigned) {
            std::fill(sums_.get() + row * n, sums_.get() + (row + 1) * n, int64_t(0));
        });
        return;
    }
    bytes_.assign(nn * 3, 0);
    planes_.reset(new Plane[3]);
    double lo = 0, hi = 0;
    for (int p = 0; p < 3; ++p) {
        Plane& q = planes_[p];
        scale_window(sums[p], q.lo, q.hi);
        lo = std::max(lo, q.lo);
        hi = std::max(hi, q.hi);
        // Not value-initialised: pages never written cost nothing.
        q.exact.reset(new Exact[exact_room(n)]);
    }
    if (joint)
        for (int p = 0; p < 3; ++p) planes_[p].lo = lo, planes_[p].hi = hi;
}

double StandardView::scale_of(int plane) const {
    if (!joint_) return planes_[plane].top.load();
    return std::max({planes_[0].top.load(), planes_[1].top.load(), planes_[2].top.load()});
}

// Pixel (x, y) of the view, y counted from the top, shows the frequency
// ((y + h) mod n, (x + h) mod n) of the picture as seen (top row first).
// The engine's rows run bottom-up, and reversing the rows of a picture
// takes frequency u to n - u (times a phase, which |X| does not see): so
// frequency (u, v) is shown at y = (n - u + h) mod n, x = (v + h) mod n.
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
    // Each byte is decided now where the whole window of the scale gives it
    // one value (the byte's monotony in t; T >= l too, as T is the largest
    // log): most are. The others keep their exact log until T is known.
    Plane& q = planes_[plane];
    const uint32_t n = n_, h = n / 2;
    uint8_t* row = bytes_.data() + size_t((n - u + h) % n) * n * 3 + size_t(plane);
    const double lo = q.lo, hi = q.hi, scale = q.scale;
    const size_t room = exact_room(n);
    double top = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const double l = std::log1p(std::sqrt(re[k] * re[k] + im[k] * im[k]));
        top = std::max(top, l);
        uint8_t& b = row[size_t((v0 + k + h) % n) * 3];
        if (second_) {
            b = byte_of(l, scale);
            continue;
        }
        const uint8_t low = byte_of(l, std::max(hi, l)), high = byte_of(l, std::max(lo, l));
        if (low == high) {
            b = low;
            continue;
        }
        const size_t slot = q.kept.fetch_add(1, std::memory_order_relaxed);
        if (slot < room) q.exact[slot] = {uint32_t(index(u, v0 + k)), l};
    }
    raise_to(q.top, top);
}

bool StandardView::needs_second_pass() const {
    if (grey_ || second_) return false;
    for (int p = 0; p < 3; ++p) {
        const Plane& q = planes_[p];
        const double t = scale_of(p);
        if (q.kept.load() > exact_room(n_) || t < q.lo || t > q.hi) return true;
    }
    return false;
}

// The scale of each plane is known exactly now: the second pass decides
// every byte as it comes.
void StandardView::second_pass() {
    for (int p = 0; p < 3; ++p) planes_[p].scale = scale_of(p);
    for (int p = 0; p < 3; ++p) planes_[p].top = 0.0;
    second_ = true;
}

std::vector<uint8_t> StandardView::picture(unsigned threads, const std::atomic<bool>* cancel) {
    if (grey_) return grey_picture(threads, cancel);
    if (cancel && cancel->load()) return {};
    const uint32_t n = n_, h = n / 2;
    if (!second_) {
        for (int p = 0; p < 3; ++p) {
            const Plane& q = planes_[p];
            const double t = scale_of(p);
            const size_t kept = std::min(q.kept.load(), size_t(exact_room(n)));
            for (size_t i = 0; i < kept; ++i) {
                const Exact& e = q.exact[i];
                const uint32_t u = e.at / n, v = e.at % n;
                bytes_[(size_t((n - u + h) % n) * n + (v + h) % n) * 3 + size_t(p)] = byte_of(e.log, t);
            }
        }
    }
    planes_.reset();
    return std::move(bytes_);
}

std::vector<uint8_t> StandardView::grey_picture(unsigned threads, const std::atomic<bool>* cancel) {
    const uint32_t n = n_, h = n / 2;
    const size_t nn = size_t(n) * n;
    WorkerPool team(resolve_threads(threads));
    // log(1 + |Y|) from the sums, in the engine's order [u][v], in stretches
    // that each thread takes in turn; each stretch's largest value too.
    constexpr size_t kStretch = size_t(1) << 16;
    const size_t stretches = (nn + kStretch - 1) / kStretch;
    std::vector<double> tops(stretches, 0.0);
    double* logs = logs_.get();
    const int64_t* sums = sums_.get();
    if (!team.run(stretches, cancel, [&](size_t s, unsigned) {
            const size_t i0 = s * kStretch, i1 = std::min(nn, i0 + kStretch);
            for (size_t i = i0; i < i1; ++i) {
                const double re = double(sums[i]) / kFixedScale, im = double(sums[nn + i]) / kFixedScale;
                logs[i] = std::log1p(std::sqrt(re * re + im * im));
            }
            tops[s] = *std::max_element(logs + i0, logs + i1);
        }))
        return {};
    const double top = *std::max_element(tops.begin(), tops.end());
    std::vector<uint8_t> out(nn * 3);
    constexpr uint32_t kRows = 16;
    if (!team.run((n + kRows - 1) / kRows, cancel, [&](size_t item, unsigned) {
            for (uint32_t y = uint32_t(item) * kRows; y < std::min(n, uint32_t(item + 1) * kRows); ++y) {
                const uint32_t u = (n - (y + h) % n) % n;
                for (uint32_t x = 0; x < n; ++x) {
                    const uint8_t b = byte_of(logs[index(u, (x + h) % n)], top);
                    uint8_t* px = out.data() + (size_t(y) * n + x) * 3;
                    px[0] = px[1] = px[2] = b;
                }
            }
        }))
        return {};
    return out;
}
