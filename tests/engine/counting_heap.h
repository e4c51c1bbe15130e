// The heap as a test program's own operator new sees it: counting_heap.cpp
// replaces operator new and delete for the programs that link it (one of
// their sources), counting the blocks and bytes live and the peak, and
// failing an allocation on request.
#pragma once

#include <cstdint>

namespace counting_heap {

long live_blocks();
uint64_t live_bytes();
// The allocations to grant before one fails with std::bad_alloc; -1: none fails.
void fail_after(long allocations);

// The peak of the heap above where it stood when the counter was made.
class PeakCounter {
public:
    PeakCounter();
    uint64_t peak() const;

private:
    uint64_t base_;
};

// The heap that `work` takes at its peak above what was live before it.
template <typename Work>
uint64_t peak_of(Work&& work) {
    const PeakCounter counter;
    work();
    return counter.peak();
}

}  // namespace counting_heap
