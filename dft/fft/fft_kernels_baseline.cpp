// The strip transforms for every processor: two doubles per vector (SSE2 on x86-64).
#include "fft_kernels_impl.h"

namespace fft {
typedef double vec2 __attribute__((vector_size(16)));
extern const KernelSet kBaselineFft;
const KernelSet kBaselineFft = kernel_set<vec2>("baseline", 0, 2);
}  // namespace fft
