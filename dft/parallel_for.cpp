#include "parallel_for.h"

#include <system_error>
#include <thread>
#include <vector>

unsigned resolve_threads(unsigned setting) {
    if (setting) return setting;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

bool parallel_for(size_t count, unsigned threads, const std::atomic<bool>* cancel,
                  const std::function<void(size_t, unsigned)>& body) {
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    auto work = [&](unsigned worker) {
        for (;;) {
            if (stopped.load(std::memory_order_relaxed)) return;
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                stopped.store(true, std::memory_order_relaxed);
                return;
            }
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            body(i, worker);
        }
    };
    if (threads < 1) threads = 1;
    if (size_t(threads) > count) threads = unsigned(count ? count : 1);
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work, t);
        } catch (const std::system_error&) {
            break;  // the system has no more threads for us: go on with those we have
        }
    }
    work(0);
    for (std::thread& h : helpers) h.join();
    return !stopped.load();
}

void ProgressMeter::add(double units) {
    if (!callback_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    done_ += units;
    double f = from_ + (to_ - from_) * (total_ > 0 ? done_ / total_ : 1.0);
    if (f > to_) f = to_;
    if (f <= shown_) return;
    shown_ = f;
    callback_(f);
}

void ProgressMeter::finish() {
    if (!callback_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_ >= to_) return;
    shown_ = to_;
    callback_(to_);
}
