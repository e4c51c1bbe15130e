#include "angle_tables.h"

#include <algorithm>

#include "block_kernels.h"
#include "correctly_rounded_trig.h"
#include "dft.h"

namespace {

// Terms j from j0 to j1 (those with terms[j] set, where given) of outputs
// k(x), x = 0 .. count, in a panel whose term row j starts at
// e + 2 panel (j - j0): cos(a) at place x, sin(a) or sin(-a) (= -sin(a),
// the rounding being correct) panel places further, zero up to the
// panel's end. The sines and cosines go a chunk of terms at a time, however
// narrow the panel, which lets their evaluations overlap and fills the
// vector lanes.
template <class Output>
void put_terms(double* e, uint32_t panel, uint32_t j0, uint32_t j1, const uint8_t* terms, uint32_t count, uint32_t n,
               double sine_sign, Output k) {
    constexpr uint32_t kChunk = 64;
    double a[kChunk] = {}, s[kChunk], c[kChunk];
    double* to[kChunk];
    uint32_t filled = 0;
    auto flush = [&] {
        trig::sin_cos_many(a, s, c, filled);
        for (uint32_t i = 0; i < filled; ++i) {
            to[i][0] = c[i];
            to[i][panel] = sine_sign * s[i];
        }
        filled = 0;
    };
    for (uint32_t j = j0; j < j1; ++j) {
        if (terms && !terms[j]) continue;
        double* const row = e + 2 * size_t(panel) * (j - j0);
        for (uint32_t x = 0; x < count; ++x) {
            if (filled == kChunk) flush();
            a[filled] = dft_angle(j, k(x), n);
            to[filled++] = row + x;
        }
        for (uint32_t x = count; x < panel; ++x) row[x] = row[panel + x] = 0.0;
    }
    flush();
}

void fill_panel(double* table, uint32_t n, uint32_t panel, uint32_t index, uint32_t j0, uint32_t j1, double sine_sign) {
    const uint32_t k0 = index * panel;
    const uint32_t count = n - k0 < panel ? n - k0 : panel;  // past the last output: zero
    put_terms(table + panel_entry(n, panel, j0, k0), panel, j0, j1, nullptr, count, n, sine_sign,
              [k0](uint32_t x) { return k0 + x; });
}

}  // namespace

void fill_column_panel(double* table, uint32_t n, uint32_t panel, uint32_t index, uint32_t j0, uint32_t j1) {
    fill_panel(table, n, panel, index, j0, j1, -1.0);
}

void fill_column_rows(double* table, uint32_t n, uint32_t panel, const uint32_t* rows, uint32_t count,
                      const uint8_t* terms) {
    for (uint32_t p0 = 0; p0 < count; p0 += panel) {
        const uint32_t m = count - p0 < panel ? count - p0 : panel;
        put_terms(table + panel_entry(n, panel, 0, p0), panel, 0, n, terms, m, n, -1.0,
                  [rows, p0](uint32_t x) { return rows[p0 + x]; });
    }
}

void fill_row_panel(double* table, uint32_t n, uint32_t panel, uint32_t index, uint32_t j0, uint32_t j1) {
    fill_panel(table, n, panel, index, j0, j1, 1.0);
}

void column_table_to_row_panel(double* table, uint32_t n, uint32_t column_panel, uint32_t row_panel, uint32_t index,
                               double* scratch) {
    const uint32_t x0 = index * row_panel;
    double* region = table + panel_entry(n, row_panel, 0, x0);
    // Only what the column pass's table holds: its panels up to n.
    const size_t column_end = panel_table_size(n, column_panel), at = size_t(region - table);
    const size_t held = std::min(2 * size_t(n) * row_panel, column_end > at ? column_end - at : 0);
    std::copy_n(region, held, scratch);
    for (uint32_t r = 0; r < n; ++r) {
        double* e = region + size_t(r) * 2 * row_panel;
        for (uint32_t x = 0; x < row_panel; ++x) {
            if (x0 + x >= n) {
                e[x] = e[row_panel + x] = 0.0;
                continue;
            }
            const double* from = scratch + (panel_entry(n, column_panel, r, x0 + x) - at);
            e[x] = from[0];
            e[row_panel + x] = -from[column_panel];
        }
    }
}
