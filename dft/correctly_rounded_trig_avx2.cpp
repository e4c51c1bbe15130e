// sin_cos_many four lanes at a time, for processors with AVX2.
#include "trig_fast_path.h"

namespace trig {

void sin_cos_many_avx2(const double* x, double* s, double* c, size_t count) {
    sin_cos_many_vectors<V4>(x, s, c, count);
}

}  // namespace trig
