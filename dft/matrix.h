// Row-table matrices of the engine: a table of row pointers, each row its own
// block. The table starts all-null, so a release after a failed allocation
// frees exactly the rows obtained.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Large blocks that are walked across their rows want huge pages: fewer TLB
// misses, and first touches fault 2 MiB at a time instead of 4 KiB. Only a
// hint; where the system has none, nothing changes.
inline void advise_huge_pages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kPage = 4096;
    const uintptr_t begin = (uintptr_t(p) + kPage - 1) & ~(kPage - 1), end = (uintptr_t(p) + bytes) & ~(kPage - 1);
    if (end > begin + (uintptr_t(1) << 21)) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

template <class T>
void allocate_matrix(T**& m, int rows, int cols) {
    m = new T*[size_t(rows)]();
    for (int r = 0; r < rows; ++r) m[r] = new T[size_t(cols)];
}

template <class T>
void release_matrix(T**& m, int rows) {
    if (!m) return;
    for (int r = 0; r < rows; ++r) delete[] m[r];
    delete[] m;
    m = nullptr;
}

// The same shape over one block of rows * cols elements, row r at
// m[0] + r * cols, for code that strides across rows.
template <class T>
void allocate_block_matrix(T**& m, int rows, int cols) {
    m = new T*[size_t(rows)]();
    T* block;
    try {
        block = new T[size_t(rows) * size_t(cols)];
    } catch (...) {
        delete[] m;  // nothing half made is left to the caller
        m = nullptr;
        throw;
    }
    advise_huge_pages(block, size_t(rows) * size_t(cols) * sizeof(T));
    for (int r = 0; r < rows; ++r) m[r] = block + size_t(r) * size_t(cols);
}

template <class T>
void release_block_matrix(T**& m) {
    if (!m) return;
    delete[] m[0];
    delete[] m;
    m = nullptr;
}
