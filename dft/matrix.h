// Row-table matrices of the engine: a table of row pointers, each row its own
// block. The table starts all-null, so a release after a failed allocation
// frees exactly the rows obtained.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

#if defined(__linux__)
// Programs that count the heap (the benchmark) define this to count the
// blocks taken straight from the system as well.
extern "C" void kelvane_note_mapped_bytes(long long delta) __attribute__((weak));

// A block of 1 MiB or more straight from the system, its start on a 2 MiB
// boundary, so that where the system makes huge pages of its own accord
// each whole 2 MiB of it can be one (the heap's blocks start 16 bytes into
// a page, which leaves a 2 MiB block no whole huge page at all). A last
// stretch of 1 MiB or more is rounded up to 2 MiB too: at most 1 MiB
// unused, and only for the blocks of small pictures.
// No huge pages are asked for: virtual machines that hand free memory back
// to their host do so in 2 MiB blocks, so a fresh huge page is mostly one
// the host must fault in and clear again, while 4 KiB pages come from
// memory the guest still holds. On such a machine, after a few idle
// seconds, a 4096 x 4096 picture on one thread spent 0.4-0.6 s in the
// system with huge pages, 0.16 s without (at every side and thread count
// no slower without).
constexpr size_t kHugePage = size_t(1) << 21;

inline size_t mapped_length(size_t bytes) {
    if (bytes < kHugePage / 2) return 0;
    const size_t pages = (bytes + 4095) & ~size_t(4095);
    return pages % kHugePage >= kHugePage / 2 ? (pages + kHugePage - 1) & ~(kHugePage - 1) : pages;
}

inline void* map_block(size_t length) {
    void* p = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t base = uintptr_t(p), start = (base + kHugePage - 1) & ~(kHugePage - 1);
    if (start > base) munmap(p, start - base);
    const uintptr_t end = base + length + kHugePage;
    if (end > start + length) munmap(reinterpret_cast<void*>(start + length), end - (start + length));
    if (kelvane_note_mapped_bytes) kelvane_note_mapped_bytes((long long)length);
    return reinterpret_cast<void*>(start);
}

// Pages [from, to) of a mapped block back to the system, the block still
// mapped (reading them again gives zeros).
inline void discard_pages(void* p, size_t from, size_t to) {
    madvise(static_cast<char*>(p) + from, to - from, MADV_DONTNEED);
}

inline void unmap_block(void* p, size_t length) {
    munmap(p, length);
    if (kelvane_note_mapped_bytes) kelvane_note_mapped_bytes(-(long long)length);
}
#else
inline size_t mapped_length(size_t) { return 0; }
#endif

// What a block matrix of `bytes` takes beside its table: a mapped length,
// or the heap block.
inline size_t block_bytes(size_t bytes) {
    const size_t mapped = mapped_length(bytes);
    return mapped ? mapped : bytes;
}

// The same shape over one block of rows * cols elements, row r at
// m[0] + r * cols, for code that strides across rows. The table has one
// slot more, in front: the length of a block taken straight from the system
// (see map_block), or 0 for one from the heap.
template <class T>
void allocate_block_matrix(T**& m, int rows, int cols) {
    const size_t count = size_t(rows) * size_t(cols), length = mapped_length(count * sizeof(T));
    T** table = new T*[size_t(rows) + 1]();
    T* block;
    try {
#if defined(__linux__)
        block = length ? static_cast<T*>(map_block(length)) : new T[count];
#else
        block = new T[count];
#endif
    } catch (...) {
        delete[] table;  // nothing half made is left to the caller
        m = nullptr;
        throw;
    }
    table[0] = reinterpret_cast<T*>(length);
    m = table + 1;
    for (int r = 0; r < rows; ++r) m[r] = block + size_t(r) * size_t(cols);
}

// The length of the block of a block matrix taken straight from the system
// (map_block), or 0.
template <class T>
size_t mapped_block_length(T** m) {
    return m ? reinterpret_cast<size_t>(m[-1]) : 0;
}

template <class T>
void release_block_matrix(T**& m) {
    if (!m) return;
    T** table = m - 1;
    const size_t length = mapped_block_length(m);
#if defined(__linux__)
    if (length)
        unmap_block(m[0], length);
    else
        delete[] m[0];
#else
    (void)length;
    delete[] m[0];
#endif
    delete[] table;
    m = nullptr;
}
