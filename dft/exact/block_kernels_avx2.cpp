// The block products for processors with AVX2: four doubles per vector. This
// file alone is built with -mavx2 (and without FMA: products and sums stay
// separately rounded); it runs only where the processor says it can.
#include <immintrin.h>

#include "block_kernels_impl.h"

namespace {

typedef double vec4 __attribute__((vector_size(32)));

template <>
inline void widen_samples<vec4, 8>(const uint8_t* p, double* d) {
    int64_t w;
    __builtin_memcpy(&w, p, sizeof w);
    const __m256i x = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(w));
    _mm256_storeu_pd(d, _mm256_cvtepi32_pd(_mm256_castsi256_si128(x)));
    _mm256_storeu_pd(d + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(x, 1)));
}

}  // namespace

const BlockKernels kAvx2Kernels = kernel_set<vec4, 2, 2, 2, 2>("avx2");
