// The block products for every x86-64 (SSE2) or other processor: two doubles
// per vector.
#include "block_kernels_impl.h"

namespace {
typedef double vec2 __attribute__((vector_size(16)));
}

const BlockKernels kBaselineKernels = kernel_set<vec2, 2, 2, 2, 2>("baseline");
