// The block products for processors with AVX-512: eight doubles per vector,
// panels of the same shape as the AVX2 set's (two rows by two vectors), so
// sixteen columns a vector block. This file alone is built with -mavx512f;
// no flag contracts a product into a sum (-ffp-contract=off holds for every
// file), and it runs only where the processor says it can.
#include <immintrin.h>

#include "block_kernels_impl.h"

namespace {

typedef double vec8 __attribute__((vector_size(64)));
typedef int32_t int8v __attribute__((vector_size(32)));

template <>
inline void widen_samples<vec8, 16>(const uint8_t* p, double* d) {
    for (int h = 0; h < 16; h += 8) {
        int64_t w;
        __builtin_memcpy(&w, p + h, sizeof w);
        // Converted by the compiler, not by the intrinsic: GCC 12's header
        // warns of its own placeholder operand there.
        const vec8 x = __builtin_convertvector(int8v(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(w))), vec8);
        __builtin_memcpy(d + h, &x, sizeof x);
    }
}

// Additions on the fused multiply-add pipes too (see the primary template).
template <>
inline vec8 add_on_multiplier_pipe<vec8>(vec8 s, double b) {
    return _mm512_fmadd_pd(_mm512_set1_pd(b), _mm512_set1_pd(1.0), s);
}

}  // namespace

const BlockKernels kAvx512Kernels = kernel_set<vec8, 2, 2, 2, 2>("avx512");
