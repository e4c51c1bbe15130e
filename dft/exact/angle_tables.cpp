#include "angle_tables.h"

#include <cmath>

#include "block_kernels.h"
#include "dft.h"

namespace {

// Term j of output k of the real-input kernel at place x of a panel's term
// row e.
inline void put_column_term(double* e, uint32_t panel, uint32_t x, uint32_t j, uint32_t k, uint32_t n) {
    const double a = dft_angle(j, k, n);
    e[x] = std::cos(a);
    e[panel + x] = std::sin(-a);
}

}  // namespace

void fill_column_panel(double* table, uint32_t n, uint32_t panel, uint32_t index, uint32_t j0, uint32_t j1) {
    const uint32_t k0 = index * panel;
    double* e = table + panel_entry(n, panel, j0, k0);
    for (uint32_t j = j0; j < j1; ++j, e += 2 * panel) {
        for (uint32_t x = 0; x < panel; ++x) {
            const uint32_t k = k0 + x;
            if (k >= n)  // past the last output: zero
                e[x] = e[panel + x] = 0.0;
            else
                put_column_term(e, panel, x, j, k, n);
        }
    }
}

void fill_column_rows(double* table, uint32_t n, uint32_t panel, const uint32_t* rows, uint32_t count) {
    for (uint32_t p0 = 0; p0 < count; p0 += panel) {
        double* e = table + panel_entry(n, panel, 0, p0);
        for (uint32_t j = 0; j < n; ++j, e += 2 * panel) {
            for (uint32_t x = 0; x < panel; ++x) {
                if (p0 + x >= count)
                    e[x] = e[panel + x] = 0.0;
                else
                    put_column_term(e, panel, x, j, rows[p0 + x], n);
            }
        }
    }
}

void fill_row_panel(double* table, uint32_t n, uint32_t panel, uint32_t index, uint32_t j0, uint32_t j1) {
    const uint32_t k0 = index * panel;
    double* e = table + panel_entry(n, panel, j0, k0);
    for (uint32_t j = j0; j < j1; ++j, e += 2 * panel) {
        for (uint32_t x = 0; x < panel; ++x) {
            const uint32_t k = k0 + x;
            if (k >= n) {
                e[x] = e[panel + x] = 0.0;
                continue;
            }
            const double a = dft_angle(j, k, n);
            // Written as the complex kernel writes it: a compiler that pairs
            // the two calls there pairs them here too.
            const double c = std::cos(a), s = std::sin(a);
            e[x] = c;
            e[panel + x] = s;
        }
    }
}
