// The block products for every x86-64 (SSE2) or other processor: two doubles
// per vector.
#include "block_kernels_impl.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

typedef double vec2 __attribute__((vector_size(16)));

template <>
inline void widen_samples<vec2, 4>(const uint8_t* p, double* d) {
#if defined(__SSE2__)
    int32_t w;
    __builtin_memcpy(&w, p, sizeof w);
    const __m128i zero = _mm_setzero_si128();
    const __m128i x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), zero), zero);
    _mm_storeu_pd(d, _mm_cvtepi32_pd(x));
    _mm_storeu_pd(d + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE)));
#else
    for (int i = 0; i < 4; ++i) d[i] = double(p[i]);
#endif
}

}  // namespace

const BlockKernels kBaselineKernels = kernel_set<vec2, 2, 2, 2, 2>("baseline");
