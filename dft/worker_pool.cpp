#include "worker_pool.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace {

// The phases of a transform follow each other within microseconds, while
// waking a sleeping thread can take a hundred or more (a virtual machine's
// idle cores are halted). So a thread waiting for a phase looks for it
// this long before it sleeps.
constexpr std::chrono::microseconds kSpinTime{300};

// A pause of the core between two looks (tens of cycles), which leaves the
// thread on its core: a yield to the system at every look made a context
// switch of nearly each one on a busy machine (some 15,000 in a run of 35
// phases on 15 threads), and a waiting caller then started the next phase
// only when the system gave its core back.
inline void pause_core() {
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#else
    std::this_thread::yield();
#endif
}

// Returns once ready() holds, which the other side makes true under `mutex`
// before it notifies `cv`.
template <class Ready>
void spin_then_wait(std::mutex& mutex, std::condition_variable& cv, Ready ready) {
    const auto give_up = std::chrono::steady_clock::now() + kSpinTime;
    for (unsigned spins = 1; !ready(); ++spins) {
        if (spins % 64 == 0 && std::chrono::steady_clock::now() > give_up) {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, ready);
            return;
        }
        pause_core();
    }
}

}  // namespace

unsigned resolve_threads(unsigned setting) {
    if (setting) return setting;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores ? cores : 1;
}

WorkerPool::WorkerPool(unsigned threads) {
    if (threads < 1) threads = 1;
    helpers_.reserve(threads - 1);
    for (unsigned w = 1; w < threads; ++w) {
        try {
            helpers_.emplace_back(&WorkerPool::helper, this, w);
        } catch (...) {
            break;  // no more threads to be had: go on with those we have
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_.store(true);
    }
    wake_.notify_all();
    for (std::thread& h : helpers_) h.join();
}

bool WorkerPool::run(size_t count, const std::atomic<bool>* cancel, const std::function<void(size_t, unsigned)>& body) {
    if (count == 0) return true;
    Phase phase;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t epoch = epoch_.load() + 1;
        phase = {uint32_t(epoch), count, cancel, &body};
        current_ = phase;
        done_.store(0);
        stopped_.store(false);
        claim_.store(uint64_t(phase.epoch) << 32);
        epoch_.store(epoch);
    }
    wake_.notify_all();
    work(0, phase);
    spin_then_wait(mutex_, idle_, [&] { return done_.load() == count; });
    return !stopped_.load();
}

void WorkerPool::helper(unsigned worker) {
    uint64_t seen = 0;
    for (;;) {
        spin_then_wait(mutex_, wake_, [&] { return ending_.load() || epoch_.load() != seen; });
        if (ending_.load()) return;
        Phase phase;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            phase = current_;
            seen = epoch_.load();
        }
        work(worker, phase);
    }
}

void WorkerPool::work(unsigned worker, const Phase& phase) {
    for (;;) {
        uint64_t c = claim_.load();
        size_t i;
        for (;;) {
            if (uint32_t(c >> 32) != phase.epoch) return;  // that phase is over
            i = size_t(c & 0xffffffffu);
            if (i >= phase.count) return;
            if (claim_.compare_exchange_weak(c, c + 1)) break;
        }
        // Once stopped, the items left are taken and skipped, so that the
        // phase still ends when they all have.
        if (!stopped_.load(std::memory_order_relaxed)) {
            if (phase.cancel && phase.cancel->load(std::memory_order_relaxed)) {
                stopped_.store(true);
            } else {
                (*phase.body)(i, worker);
            }
        }
        if (done_.fetch_add(1) + 1 == phase.count) {
            std::lock_guard<std::mutex> lock(mutex_);
            idle_.notify_one();
        }
    }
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
