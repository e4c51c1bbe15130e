// sin_cos_many eight lanes at a time, for processors with AVX-512.
#include "trig_fast_path.h"

namespace trig {

void sin_cos_many_avx512(const double* x, double* s, double* c, size_t count) {
    sin_cos_many_vectors<V8>(x, s, c, count);
}

}  // namespace trig
