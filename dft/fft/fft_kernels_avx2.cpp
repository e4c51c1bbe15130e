// The strip transforms for processors with AVX2: four doubles per vector. This file alone
// is built with -mavx2 (and without FMA: products and sums stay separately rounded); it
// runs only where the processor says it can.
#include "fft_kernels_impl.h"

namespace fft {
typedef double vec4 __attribute__((vector_size(32)));
extern const KernelSet kAvx2Fft;
const KernelSet kAvx2Fft = kernel_set<vec4>("avx2", 0, 2);
}  // namespace fft
