// The fast exact engine. Until it lands, it runs the per-term definition.
#include <memory>

#include "dft.h"

bool Dft::column_pass_exact() { return column_pass_reference(); }

bool Dft::row_pass_exact() {
    // Placeholder: the reference row pass needs its row buffers.
    double* re[3];
    double* im[3];
    std::unique_ptr<double[]> store(new double[size_t(6) * size_t(n())]);
    for (int i = 0; i < 3; ++i) {
        re[i] = store.get() + size_t(i) * size_t(n());
        im[i] = store.get() + size_t(3 + i) * size_t(n());
    }
    return row_pass_reference(re, im);
}
