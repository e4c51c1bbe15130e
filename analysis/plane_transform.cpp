#include "plane_transform.h"

#include <algorithm>
#include <stdexcept>

#include "spectrum.h"

namespace analysis {

static_assert(kMaxSide == fft::Plan::kMaxSize);

namespace {
// A range of about a quarter of a thread's share, a whole number of strips,
// so that a slow core takes fewer ranges and no strip is split.
size_t range_for(size_t count, unsigned threads, size_t strip) {
    const size_t quarter = std::max<size_t>(1, count / (4 * size_t(threads)));
    return (quarter + strip - 1) / strip * strip;
}

// The plan's twiddles and Bluestein chirp: at most a few complex values a
// point of the padded length (below 4 n), as the engine counts them.
uint64_t plan_bytes(size_t n) { return 256 * uint64_t(n) + (uint64_t(1) << 20); }
}  // namespace

PlaneTransform::PlaneTransform(size_t width, size_t height, unsigned threads)
    : width_(width), height_(height), team_(resolve_threads(threads)) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        throw std::invalid_argument("analysis: a side out of the transform's range");
    across_ = std::make_unique<fft::Plan>(uint32_t(width));
    if (height != width) down_ = std::make_unique<fft::Plan>(uint32_t(height));
    const fft::Plan& down = down_ ? *down_ : *across_;
    const size_t scratch =
        std::max(across_->scratch_doubles(across_->strip_width()), down.scratch_doubles(down.strip_width()));
    scratch_.resize(team_.size());
    for (auto& s : scratch_) s.resize(scratch);
}

bool PlaneTransform::share(size_t count, const std::atomic<bool>* cancel,
                           const std::function<void(size_t, size_t)>& body) {
    const size_t range = range_for(count, team_.size(), across_->strip_width());
    const size_t ranges = (count + range - 1) / range;
    return team_.run(ranges, cancel, [&](size_t r, unsigned) { body(r * range, std::min(count, (r + 1) * range)); });
}

bool PlaneTransform::forward(double* re, double* im, const std::atomic<bool>* cancel) {
    const fft::Plan& down = down_ ? *down_ : *across_;
    const size_t w = width_, h = height_;
    auto pass = [&](const fft::Plan& plan, bool rows, size_t count) {
        const size_t range = range_for(count, team_.size(), plan.strip_width());
        const size_t ranges = (count + range - 1) / range;
        return team_.run(ranges, cancel, [&](size_t r, unsigned thread) {
            const size_t first = r * range, last = std::min(count, first + range);
            if (rows) {
                plan.rows(re, im, w, first, last, scratch_[thread].data());
            } else {
                plan.columns(re, im, w, first, last, scratch_[thread].data());
            }
        });
    };
    auto done = [this] {
        if (pass_done) pass_done();
        return true;
    };
    return pass(down, false, w) && done() && pass(*across_, true, h) && done();
}

bool PlaneTransform::inverse_real(double* re, double* im, const std::atomic<bool>* cancel) {
    const size_t n = width_ * height_;
    if (!share(height_, cancel, [&](size_t first, size_t last) {
            for (size_t i = first * width_; i < last * width_; ++i) im[i] = -im[i];
        }))
        return false;
    if (!forward(re, im, cancel)) return false;
    const double scale = double(n);
    return share(height_, cancel, [&](size_t first, size_t last) {
        for (size_t i = first * width_; i < last * width_; ++i) re[i] /= scale;
    });
}

uint64_t PlaneTransform::bytes(size_t width, size_t height, unsigned threads) {
    const unsigned team = resolve_threads(threads);
    const uint64_t scratch =
        8 * uint64_t(std::max(fft::Plan::scratch_doubles_for(uint32_t(std::min(width, kMaxSide))),
                              fft::Plan::scratch_doubles_for(uint32_t(std::min(height, kMaxSide)))));
    const uint64_t stacks = 64 * 1024;
    return plan_bytes(width) + (height != width ? plan_bytes(height) : 0) + team * (scratch + stacks);
}

}  // namespace analysis
