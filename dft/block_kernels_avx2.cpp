// The block products for processors with AVX2: four doubles per vector. This
// file alone is built with -mavx2 (and without FMA: products and sums stay
// separately rounded); it runs only where the processor says it can.
#include "block_kernels_impl.h"

namespace {
typedef double vec4 __attribute__((vector_size(32)));
}

const BlockKernels kAvx2Kernels = kernel_set<vec4, 2, 2, 2, 2>("avx2");
