// Work sharing for the exact engine: a fixed set of std::threads takes the
// items of one phase from a shared counter, so a slow core only takes fewer
// items. The calling thread works too; every thread is joined before return.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

// Runs body(i, w) once for every item i in [0, count), on up to `threads`
// threads (at least one); w < threads numbers the thread that runs the item,
// for per-thread scratch. Before each item the threads look at `cancel`; once
// it reads true no further item starts, and the result is false. Items
// already started run to their end. body must not throw.
bool parallel_for(size_t count, unsigned threads, const std::atomic<bool>* cancel,
                  const std::function<void(size_t, unsigned)>& body);

// The thread count a setting asks for: 0 means every core.
unsigned resolve_threads(unsigned setting);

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
