#include "block_kernels.h"

#include "vector_sets.h"

int usable_block_kernels(const BlockKernels** sets, int max_sets) {
    int count = 0;
    if (count < max_sets) sets[count++] = &kBaselineKernels;
#if defined(KELVANE_HAVE_AVX2)
    if (count < max_sets && processor_runs(VectorSet::avx2)) sets[count++] = &kAvx2Kernels;
#endif
#if defined(KELVANE_HAVE_AVX512)
    if (count < max_sets && processor_runs(VectorSet::avx512)) sets[count++] = &kAvx512Kernels;
#endif
    return count;
}

const BlockKernels& block_kernels() {
    static const BlockKernels* const best = [] {
        const BlockKernels* sets[4];
        return sets[usable_block_kernels(sets, 4) - 1];
    }();
    return *best;
}
