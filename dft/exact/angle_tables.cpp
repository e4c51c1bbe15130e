#include "angle_tables.h"

#include <cmath>

#include "block_kernels.h"
#include "dft.h"

void fill_column_panel(double* table, uint32_t n, uint32_t panel, uint32_t index, uint32_t j0, uint32_t j1) {
    const uint32_t k0 = index * panel;
    double* e = table + panel_entry(n, panel, j0, k0);
    for (uint32_t j = j0; j < j1; ++j, e += 2 * panel) {
        for (uint32_t x = 0; x < panel; ++x) {
            const uint32_t k = k0 + x;
            if (k >= n) {  // past the last output: zero
                e[x] = e[panel + x] = 0.0;
                continue;
            }
            const double a = dft_angle(j, k, n);
            e[x] = std::cos(a);
            e[panel + x] = std::sin(-a);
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
