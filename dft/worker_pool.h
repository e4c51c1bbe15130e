// Work sharing for the engines: a fixed set of threads, started once for a
// transform, takes the items of each phase from a shared counter, so a slow
// core simply takes fewer items, and a thread that is late for a phase
// holds nobody up. The calling thread works too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The thread count a setting asks for: 0 means every core.
unsigned resolve_threads(unsigned setting);

class WorkerPool {
public:
    // Starts threads - 1 helpers (fewer if the system has no more to give).
    explicit WorkerPool(unsigned threads);
    // Stops and joins the helpers.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads that run items, the caller's among them.
    unsigned size() const { return unsigned(helpers_.size()) + 1; }

    // Runs body(i, w) once for every item i in [0, count) and returns when
    // all have ended; w < size() numbers the thread that runs the item, for
    // per-thread scratch. Before each item the threads look at `cancel`:
    // once it reads true no further item starts, and the result is false.
    // body must not throw. Called from one thread at a time; count < 2^32.
    bool run(size_t count, const std::atomic<bool>* cancel, const std::function<void(size_t, unsigned)>& body);

private:
    // What a thread needs of a phase, copied under mutex_ when it sees one.
    struct Phase {
        uint32_t epoch = 0;
        size_t count = 0;
        const std::atomic<bool>* cancel = nullptr;
        const std::function<void(size_t, unsigned)>* body = nullptr;
    };
    void helper(unsigned worker);
    void work(unsigned worker, const Phase& phase);

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a new phase, or the end
    std::condition_variable idle_;  // the last item of a phase ended
    Phase current_;                 // under mutex_
    // epoch_ and ending_ change under mutex_; read without it by threads
    // that spin.
    std::atomic<uint64_t> epoch_{0};
    std::atomic<bool> ending_{false};
    // The items: (epoch << 32) | next item to take. A thread takes an item
    // only of the phase it copied, so one that wakes late, after its phase
    // ended, takes nothing; a phase ends when its items have, without
    // waiting for threads that never came.
    std::atomic<uint64_t> claim_{0};
    std::atomic<size_t> done_{0};  // items of the current phase that ended (run or skipped)
    std::atomic<bool> stopped_{false};
};

// Turns finished units of work into fractions of a span [from, to] of the
// whole run. Calls of the callback are serialised and never go backwards.
class ProgressMeter {
public:
    ProgressMeter(const std::function<void(double)>& callback, double from, double to, double total_units)
        : callback_(callback), from_(from), to_(to), total_(total_units) {}
    void add(double units);
    // Reports the end of the span exactly, unless already reported.
    void finish();

private:
    const std::function<void(double)>& callback_;
    double from_, to_, total_;
    std::mutex mutex_;
    double done_ = 0.0;
    double shown_ = -1.0;
};
