#include "plane_columns.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <unordered_map>

#include "worker_pool.h"

namespace {

// Stretches of columns (for the hashes) or of rows (for the checks) as the
// team's items: a few a thread, each of at least 64 bytes a row.
size_t items_for(uint32_t n, unsigned threads) { return std::clamp<size_t>(n / 64, 1, 4 * size_t(threads)); }

// The columns' 64-bit hashes (FNV-1a, a byte a row), from kHashStart, with
// row's samples c0 .. c1 added: equal columns always hash alike.
constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;
void hash_row(const uint8_t* row, uint32_t c0, uint32_t c1, uint64_t* hash) {
    for (uint32_t y = c0; y < c1; ++y) hash[y] = (hash[y] ^ row[y]) * 0x100000001b3ull;
}

}  // namespace

bool may_have_few_columns(const uint8_t* const* rows, uint32_t n, uint32_t most) {
    // Columns that differ in a pair of rows are distinct: more distinct
    // pairs of samples in a pair of rows than `most` settles it.
    for (uint32_t x : {0u, n / 2}) {
        if (x + 1 >= n) break;
        std::vector<uint64_t> seen(65536 / 64, 0);
        uint32_t pairs = 0;
        for (uint32_t y = 0; y < n; ++y) {
            const uint32_t key = uint32_t(rows[x][y]) << 8 | rows[x + 1][y];
            const uint64_t bit = uint64_t(1) << (key % 64);
            pairs += (seen[key / 64] & bit) == 0;
            seen[key / 64] |= bit;
        }
        if (pairs > most) return false;
    }
    // Columns that differ in any of a few rows spread over the plane are
    // distinct too (a diagonal shows nothing in two pairs of rows): at most
    // 4 most rows, an eighth of the full count's reads.
    const uint32_t step = std::max<uint32_t>(1, n / std::max<uint32_t>(1, 4 * most));
    std::vector<uint64_t> hash(n, kHashStart);
    for (uint32_t x = 0; x < n; x += step) hash_row(rows[x], 0, n, hash.data());
    std::sort(hash.begin(), hash.end());
    return size_t(std::unique(hash.begin(), hash.end()) - hash.begin()) <= most;
}

bool find_distinct_columns(const uint8_t* const* rows, uint32_t n, uint32_t most, DistinctColumns& out,
                           WorkerPool& team, const std::atomic<bool>* cancel) {
    out = DistinctColumns{};
    if (!may_have_few_columns(rows, n, most)) return true;
    const size_t items = items_for(n, team.size());
    auto stretch = [&](size_t item, uint32_t& a, uint32_t& b) {
        a = uint32_t(uint64_t(n) * item / items);
        b = uint32_t(uint64_t(n) * (item + 1) / items);
    };
    // A 64-bit hash of each column, row by row (the plane read in memory
    // order), then each column's bytes compared with its representative's:
    // a collision only costs the sharing, never a wrong value.
    std::vector<uint64_t> hash(n, kHashStart);
    if (!team.run(items, cancel, [&](size_t item, unsigned) {
            uint32_t c0, c1;
            stretch(item, c0, c1);
            for (uint32_t x = 0; x < n; ++x) hash_row(rows[x], c0, c1, hash.data());
        }))
        return false;
    std::unordered_map<uint64_t, uint32_t> first;  // hash -> representative
    std::vector<uint32_t> column_of;               // representative -> its column
    std::vector<uint32_t> of(n);
    for (uint32_t y = 0; y < n; ++y) {
        const auto [at, added] = first.try_emplace(hash[y], uint32_t(column_of.size()));
        if (added) {
            if (column_of.size() == most) return true;
            column_of.push_back(y);
        }
        of[y] = at->second;
    }
    const uint32_t count = uint32_t(column_of.size());
    std::vector<uint8_t> samples(size_t(n) * count);
    std::atomic<bool> differ{false};
    if (!team.run(items, cancel, [&](size_t item, unsigned) {
            uint32_t x0, x1;
            stretch(item, x0, x1);
            for (uint32_t x = x0; x < x1; ++x) {
                const uint8_t* row = rows[x];
                uint8_t* to = samples.data() + size_t(x) * count;
                for (uint32_t k = 0; k < count; ++k) to[k] = row[column_of[k]];
                uint8_t d = 0;
                for (uint32_t y = 0; y < n; ++y) d |= uint8_t(row[y] ^ to[of[y]]);
                if (d) differ = true;
            }
        }))
        return false;
    if (differ) return true;
    out.count = count;
    out.of = std::move(of);
    out.samples = std::move(samples);
    out.rows.resize(n);
    for (uint32_t x = 0; x < n; ++x) out.rows[x] = out.samples.data() + size_t(x) * count;
    return true;
}

void PlaneColumns::add_live_terms(std::vector<uint8_t>& terms) const {
    if (live.empty()) {
        std::fill(terms.begin(), terms.end(), uint8_t(1));
        return;
    }
    const uint32_t count = blocks;
    for (uint32_t word = 0; word < words; ++word) {
        uint64_t any = 0;
        for (uint32_t b = 0; b < count; ++b) any |= live[size_t(b) * words + word];
        for (uint32_t j = word * 64; j < std::min(n, (word + 1) * 64); ++j) terms[j] |= uint8_t(any >> (j % 64) & 1);
    }
}

double PlaneColumns::live_terms_summed() const {
    double terms = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t from = start.empty() ? 0 : start[b];
        if (live.empty()) {
            terms += double(n - std::min(n, from));
            continue;
        }
        for (uint32_t w = from / 64; w < words; ++w) {
            uint64_t bits = live[size_t(b) * words + w];
            if (w == from / 64 && from % 64) bits &= ~uint64_t(0) << (from % 64);
            terms += std::popcount(bits);
        }
    }
    return terms;
}

double sampled_live_blocks(const uint8_t* const* rows, uint32_t n, uint32_t width, uint32_t W) {
    const uint32_t blocks = (width + W - 1) / W;
    double sampled = 0, live = 0;
    for (uint32_t j = 0; j < n; j += std::max<uint32_t>(1, n / 16)) {
        for (uint32_t b = 0; b < blocks; ++b) {
            uint8_t any = 0;
            for (uint32_t c = b * W; c < std::min(width, (b + 1) * W); ++c) any |= rows[j][c];
            live += any != 0;
        }
        sampled += blocks;
    }
    return sampled ? live / sampled : 0;
}

namespace {

// The base column of a surveyed plane and each vector block's start and
// tail (see PlaneColumns::base), kept where they save at least an eighth
// of the column pass's terms. A line crosses a row in a column or
// a few, so the base takes the value two of three columns of the row
// agree on; where it guesses wrong only the sharing is lost, since each
// block's start and tail are where its columns first and last differ from
// the base.
bool find_shared_prefix(PlaneColumns& out, uint32_t n, uint32_t W, WorkerPool& team, const std::atomic<bool>* cancel) {
    const uint32_t width = out.width, blocks = (width + W - 1) / W;
    if (width < 8 * W) return true;
    std::vector<uint8_t> base(n);
    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t a = out.rows[j][width / 4], b = out.rows[j][width / 2], c = out.rows[j][3 * (width / 4)];
        base[j] = a == c ? a : b;
    }
    std::vector<uint32_t> start(blocks), tail(blocks);
    const size_t items = std::clamp<size_t>(blocks / 16, 1, 4 * size_t(team.size()));
    if (!team.run(items, cancel, [&](size_t item, unsigned) {
            const uint32_t b0 = uint32_t(uint64_t(blocks) * item / items);
            const uint32_t b1 = uint32_t(uint64_t(blocks) * (item + 1) / items);
            for (uint32_t b = b0; b < b1; ++b) {
                const uint32_t c0 = b * W, c1 = std::min(width, c0 + W);
                auto differs = [&](uint32_t j) {
                    uint8_t d = 0;
                    for (uint32_t c = c0; c < c1; ++c) d |= uint8_t(out.rows[j][c] ^ base[j]);
                    return d != 0;
                };
                uint32_t j = 0;
                while (j < n && !differs(j)) ++j;
                start[b] = j;
                uint32_t k = n;
                while (k > j && !differs(k - 1)) --k;
                tail[b] = k;
            }
        }))
        return false;
    double saved = 0;
    for (uint32_t b = 0; b < blocks; ++b) saved += double(start[b]) + double(n - tail[b]);
    if (saved >= double(blocks) * n / 8) {
        out.base = std::move(base);
        out.start = std::move(start);
        out.tail = std::move(tail);
    }
    return true;
}

}  // namespace

bool survey_plane_columns(const uint8_t* const* plane, uint32_t n, uint32_t most, uint32_t W, bool share,
                          PlaneColumns& out, WorkerPool& team, const std::atomic<bool>* cancel) {
    out = PlaneColumns{};
    if (share && !find_distinct_columns(plane, n, most, out.distinct, team, cancel)) return false;
    const bool shared = out.distinct.count != 0;
    out.rows = shared ? out.distinct.rows.data() : plane;
    out.width = shared ? out.distinct.count : n;
    out.n = n;
    out.words = (n + 63) / 64;
    const uint32_t width = out.width, blocks = (width + W - 1) / W;
    out.blocks = blocks;
    // A photograph or noise holds a nonzero sample in every block of rows
    // spread over it: nearly every term of every block is summed, and the
    // column pass skips the rare zero terms by reading the samples that it
    // reads anyway. Surveying its blocks would cost more than it saves.
    if (sampled_live_blocks(out.rows, n, width, W) == 1.0) {
        out.nonzero.assign(width, 1);
        if (!find_shared_prefix(out, n, W, team, cancel)) return false;
        out.known = true;
        return true;
    }
    out.live.assign(size_t(blocks) * out.words, 0);
    // Stretches of whole words of rows, so that each item writes bits of its
    // own, and its own row of nonzero columns.
    const size_t items = std::clamp<size_t>(out.words, 1, 4 * size_t(team.size()));
    std::vector<std::vector<uint8_t>> nonzero(items);
    if (!team.run(items, cancel, [&](size_t item, unsigned) {
            const uint32_t w0 = uint32_t(uint64_t(out.words) * item / items);
            const uint32_t w1 = uint32_t(uint64_t(out.words) * (item + 1) / items);
            std::vector<uint8_t>& column = nonzero[item];
            column.assign(width, 0);
            for (uint32_t j = w0 * 64; j < std::min(n, w1 * 64); ++j) {
                const uint8_t* row = out.rows[j];
                for (uint32_t b = 0; b < blocks; ++b) {
                    uint8_t any = 0;
                    for (uint32_t c = b * W; c < std::min(width, (b + 1) * W); ++c) {
                        any |= row[c];
                        column[c] |= row[c];
                    }
                    if (any) out.live[size_t(b) * out.words + j / 64] |= uint64_t(1) << (j % 64);
                }
            }
        }))
        return false;
    out.nonzero.assign(width, 0);
    for (const std::vector<uint8_t>& column : nonzero)
        for (uint32_t c = 0; c < width; ++c) out.nonzero[c] |= column[c];
    if (!find_shared_prefix(out, n, W, team, cancel)) return false;
    out.known = true;
    return true;
}
