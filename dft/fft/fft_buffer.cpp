/*
 * Allocates and frees the aligned double arrays behind Buffer, picking the platform's aligned
 * allocator and, on Linux, advising huge pages for large blocks.
 */
#include "fft_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace fft {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

double* allocate(size_t count) {
    if (count == 0) return nullptr;
    // The margin, 2^21 elements or 16 MiB, keeps both the product and the rounding up below from
    // wrapping.
    if (count > SIZE_MAX / sizeof(double) - kHugePage) throw std::bad_alloc();
    size_t bytes = count * sizeof(double);
#if defined(_WIN32)
    void* p = _aligned_malloc(bytes, 64);
#else
    const size_t align = bytes >= kHugePage ? kHugePage : 64;
    // aligned_alloc wants a size that is a multiple of the alignment: 100 doubles are 800 bytes
    // and become 832.
    bytes = (bytes + align - 1) / align * align;
    void* p = std::aligned_alloc(align, bytes);
#endif
    if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kHugePage) madvise(p, bytes, MADV_HUGEPAGE);  // advice only: failure is harmless
#endif
    return static_cast<double*>(p);
}

void release(double* p) {
#if defined(_WIN32)
    // Memory from _aligned_malloc must not go to free; both release calls accept null, so empty
    // and moved-from buffers need no test.
    _aligned_free(p);
#else
    std::free(p);
#endif
}

}  // namespace

Buffer::Buffer(size_t count) : data_(allocate(count)), size_(count) {}

Buffer::~Buffer() { release(data_); }

// The old array passes to other and is freed by its destructor; moving a buffer onto itself
// changes nothing.
Buffer& Buffer::operator=(Buffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
}

}  // namespace fft
