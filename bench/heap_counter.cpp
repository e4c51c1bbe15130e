#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

// Each block carries its size in front, in a header that keeps the
// alignment malloc gives.
constexpr size_t kHeader = 16;
static_assert(kHeader >= sizeof(size_t) && kHeader % alignof(std::max_align_t) == 0);

void add_live(size_t n) {
    const size_t live = g_live.fetch_add(n, std::memory_order_relaxed) + n;
    size_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {}
}

void* counted_alloc(size_t n) {
    void* p = std::malloc(n + kHeader);
    if (!p) return nullptr;
    *static_cast<size_t*>(p) = n;
    add_live(n);
    return static_cast<char*>(p) + kHeader;
}

void counted_free(void* q) {
    if (!q) return;
    char* p = static_cast<char*>(q) - kHeader;
    g_live.fetch_sub(*reinterpret_cast<size_t*>(p), std::memory_order_relaxed);
    std::free(p);
}

void* counted_new(size_t n) {
    if (void* p = counted_alloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// The engine's large blocks, which it takes from the system itself.
extern "C" void kelvane_note_mapped_bytes(long long delta) {
    if (delta < 0)
        g_live.fetch_sub(size_t(-delta), std::memory_order_relaxed);
    else
        add_live(size_t(delta));
}

size_t heap_live_bytes() { return g_live.load(); }
size_t heap_peak_bytes() { return g_peak.load(); }
void heap_reset_peak() { g_peak.store(g_live.load()); }

void* operator new(size_t n) { return counted_new(n); }
void* operator new[](size_t n) { return counted_new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n ? n : 1); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
