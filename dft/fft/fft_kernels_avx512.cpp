// The strip transforms for processors with AVX-512: eight doubles per vector. This file
// alone is built with -mavx512f (no flag contracts a product into a sum: -ffp-contract=off
// holds for every file); it runs only where the processor says it can.
#include "fft_kernels_impl.h"

namespace fft {
typedef double vec8 __attribute__((vector_size(64)));
extern const KernelSet kAvx512Fft;
const KernelSet kAvx512Fft = kernel_set<vec8>("avx512", 0, 2);
}  // namespace fft
