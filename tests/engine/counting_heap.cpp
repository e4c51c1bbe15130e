#include "counting_heap.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kHeader = 16;  // each block's size, ahead of it (keeps 16-byte alignment)
std::atomic<long> g_blocks{0};
std::atomic<uint64_t> g_live{0}, g_peak{0};
std::atomic<long> g_countdown{-1};

void* counted_new(size_t n) {
    if (g_countdown.load() >= 0 && g_countdown.fetch_sub(1) == 0) throw std::bad_alloc();
    char* p = static_cast<char*>(std::malloc(n + kHeader));
    if (!p) throw std::bad_alloc();
    *reinterpret_cast<size_t*>(p) = n;
    ++g_blocks;
    const uint64_t live = g_live += n;
    for (uint64_t peak = g_peak.load(); live > peak && !g_peak.compare_exchange_weak(peak, live);) {}
    return p + kHeader;
}

void counted_delete(void* q) noexcept {
    if (!q) return;
    char* p = static_cast<char*>(q) - kHeader;
    --g_blocks;
    g_live -= *reinterpret_cast<size_t*>(p);
    std::free(p);
}

}  // namespace

void* operator new(size_t n) { return counted_new(n); }
void* operator new[](size_t n) { return counted_new(n); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, size_t) noexcept { counted_delete(p); }

namespace counting_heap {

long live_blocks() { return g_blocks.load(); }
uint64_t live_bytes() { return g_live.load(); }
void fail_after(long allocations) { g_countdown = allocations; }

PeakCounter::PeakCounter() : base_(g_live.load()) { g_peak = base_; }
uint64_t PeakCounter::peak() const { return g_peak.load() - base_; }

}  // namespace counting_heap
