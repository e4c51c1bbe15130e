#include "vector_sets.h"

bool processor_runs(VectorSet set) {
#if defined(__x86_64__) || defined(__i386__)
    static const unsigned runs = [] {
        __builtin_cpu_init();
        return 1u << unsigned(VectorSet::baseline) |
               (__builtin_cpu_supports("avx2") ? 1u << unsigned(VectorSet::avx2) : 0u) |
               (__builtin_cpu_supports("avx512f") ? 1u << unsigned(VectorSet::avx512) : 0u);
    }();
    return (runs >> unsigned(set)) & 1u;
#else
    return set == VectorSet::baseline;
#endif
}
