#include "distinct_columns.h"

#include <unordered_map>

void find_distinct_columns(const uint8_t* const* rows, uint32_t n, uint32_t most, DistinctColumns& out) {
    out = DistinctColumns{};
    // A 64-bit hash of each column, row by row (the plane read in memory
    // order), then each column's bytes compared with its representative's:
    // a collision only costs the sharing, never a wrong value.
    std::vector<uint64_t> hash(n, 0xcbf29ce484222325ull);
    for (uint32_t x = 0; x < n; ++x) {
        const uint8_t* row = rows[x];
        for (uint32_t y = 0; y < n; ++y) hash[y] = (hash[y] ^ row[y]) * 0x100000001b3ull;
    }
    std::unordered_map<uint64_t, uint32_t> first;  // hash -> representative
    std::vector<uint32_t> column_of;               // representative -> its column
    std::vector<uint32_t> of(n);
    for (uint32_t y = 0; y < n; ++y) {
        const auto [at, added] = first.try_emplace(hash[y], uint32_t(column_of.size()));
        if (added) {
            if (column_of.size() == most) return;
            column_of.push_back(y);
        }
        of[y] = at->second;
    }
    const uint32_t count = uint32_t(column_of.size());
    std::vector<uint8_t> samples(size_t(n) * count);
    for (uint32_t x = 0; x < n; ++x) {
        const uint8_t* row = rows[x];
        uint8_t* to = samples.data() + size_t(x) * count;
        for (uint32_t k = 0; k < count; ++k) to[k] = row[column_of[k]];
        uint8_t differ = 0;
        for (uint32_t y = 0; y < n; ++y) differ |= uint8_t(row[y] ^ to[of[y]]);
        if (differ) return;
    }
    out.count = count;
    out.of = std::move(of);
    out.samples = std::move(samples);
    out.rows.resize(n);
    for (uint32_t x = 0; x < n; ++x) out.rows[x] = out.samples.data() + size_t(x) * count;
}
