// The distinct columns of a plane, for the fallback: columns whose samples
// are the same bytes have the same column pass values (the same sums of the
// same terms), so each is summed once and copied. Lines, stripes, dots and
// flat pictures have a handful of distinct columns; photographs have n.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class WorkerPool;

struct DistinctColumns {
    uint32_t count = 0;                // distinct columns; 0: not shared
    std::vector<uint32_t> of;          // column y -> its representative k, k <= y
    std::vector<uint8_t> samples;      // n rows of `count` samples: representative k in place k
    std::vector<const uint8_t*> rows;  // the rows of `samples`
};

// False where a look at two pairs of rows (4 n reads) shows that the plane
// has more than `most` distinct columns (a photograph, noise); true where it
// may have no more.
bool may_have_few_columns(const uint8_t* const* rows, uint32_t n, uint32_t most);

// Finds the distinct columns of an n x n plane if there are at most `most`
// of them (representatives numbered in the order they first appear, so that
// a row of values can be spread out over itself from its last column down);
// otherwise leaves `out` unshared. Costs about 2 n^2 byte reads, on the
// team; false if stopped.
bool find_distinct_columns(const uint8_t* const* rows, uint32_t n, uint32_t most, DistinctColumns& out,
                           WorkerPool& team, const std::atomic<bool>* cancel);

// Bytes that find_distinct_columns may hold for a plane.
// (the representatives' samples, the map, the hashes, the row pointers and
// the hash table's nodes).
inline size_t distinct_columns_bytes(uint32_t n, uint32_t most) {
    return size_t(n) * most + 24 * size_t(n) + 64 * size_t(most + 1);
}

// Spreads a row of values summed for the representatives (places 0 to
// count - 1) over all n columns, in place.
template <class T>
void spread_columns(const DistinctColumns& d, T* row, uint32_t n) {
    for (uint32_t y = n; y-- > 0;) row[y] = row[d.of[y]];
}
