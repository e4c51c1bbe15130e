// What the fallback's column pass reads of a plane, found once for both the
// fallback and its cost: the distinct columns (columns whose samples are the
// same bytes have the same column pass values, the same sums of the same
// terms, so each is summed once and copied; lines, stripes, dots and flat
// pictures have a handful, photographs n), and where those columns hold
// nonzero samples (terms whose samples are all zero are skipped).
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

// False where a look at two pairs of rows (4 n reads) or at the columns'
// hashes over a few rows (at most 4 most n reads) shows that the plane has
// more than `most` distinct columns (a photograph, noise, a diagonal); true
// where it may have no more.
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

// A plane's columns as the column pass reads them.
struct PlaneColumns {
    bool known = false;  // surveyed
    DistinctColumns distinct;
    const uint8_t* const* rows = nullptr;  // n rows: the distinct columns, or the plane's own
    uint32_t width = 0;                    // columns of `rows`
    uint32_t n = 0;                        // terms
    uint32_t blocks = 0;                   // vector blocks of W columns of `rows`
    uint32_t words = 0;                    // (n + 63) / 64: words of bits a block
    // Bit j % 64 of live[b * words + j / 64]: vector block b (columns b W to
    // b W + W - 1 of `rows`) holds a nonzero sample at term j. Empty where
    // every block holds one in rows spread over the plane (a photograph,
    // noise): the column pass then finds the rare zero terms itself.
    std::vector<uint64_t> live;
    std::vector<uint8_t> nonzero;  // per column of `rows`: nonzero where any sample is
    // A flat background crossed by a line that is neither a row nor a
    // column: every column is the background but where it crosses the
    // line, so the column pass sums the background's terms above the line
    // once and adds the background's own products below it
    // (ColumnBlock::base).
    // base: n samples, the value most columns hold at each term; start[b]:
    // the first term at which a column of vector block b differs from it,
    // tail[b]: the term past the last (start[b] <= tail[b] <= n). All empty
    // where that would save little.
    std::vector<uint8_t> base;
    std::vector<uint32_t> start, tail;
    // Sets terms[j] where any block holds a nonzero sample at term j.
    void add_live_terms(std::vector<uint8_t>& terms) const;
    // The live bits of every block from its start on: the terms the column
    // pass sums a row.
    double live_terms_summed() const;
};

// The share of the vector blocks of W columns (of `width`) that hold a
// nonzero sample, in 16 rows spread over the n rows: 16 width reads.
double sampled_live_blocks(const uint8_t* const* rows, uint32_t n, uint32_t width, uint32_t W);

// Surveys an n x n plane for a column pass in vector blocks of W columns:
// its distinct columns (where `share` and there are at most `most`), their
// live blocks and nonzero columns. About 3 n^2 byte reads on the team; false
// if stopped.
bool survey_plane_columns(const uint8_t* const* plane, uint32_t n, uint32_t most, uint32_t W, bool share,
                          PlaneColumns& out, WorkerPool& team, const std::atomic<bool>* cancel);

// Bytes that survey_plane_columns may hold for a plane.
inline size_t plane_columns_bytes(uint32_t n, uint32_t most, uint32_t W) {
    const size_t blocks = (n + W - 1) / W;
    return distinct_columns_bytes(n, most) + sizeof(uint64_t) * blocks * ((n + 63) / 64) + 2 * size_t(n) +
           2 * sizeof(uint32_t) * blocks;
}

// Spreads a row of values summed for the representatives (places 0 to
// count - 1) over all n columns, in place.
template <class T>
void spread_columns(const DistinctColumns& d, T* row, uint32_t n) {
    for (uint32_t y = n; y-- > 0;) row[y] = row[d.of[y]];
}
