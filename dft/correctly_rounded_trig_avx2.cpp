// sin_cos_many four lanes at a time, for processors with AVX2: the fast
// path's steps as at every other width, with the rounding test done as
// vectors too. A lane that the test does not decide, or outside the fast
// path's range, goes to sin_cos alone.
#include "trig_fast_path.h"

namespace trig {

void sin_cos_many_avx2(const double* x, double* s, double* c, size_t count) {
    const Entry* const table = fast_path_table();
    const V4 zero = {0, 0, 0, 0}, half = {0.5, 0.5, 0.5, 0.5};
    for (size_t b = 0; b + 4 <= count; b += 4) {
        V4 xs;
        std::memcpy(&xs, x + b, sizeof xs);
        const V4 a = xs < zero ? -xs : xs;
        const I4 fast = (a >= 0x1p-27) & (a < kLargestAngle);
        V4 th, tl, kd, id;
        reduce(fast ? a : half, th, tl, kd, id);
        Operands<V4> o;
        fill_operands(o, table, x + b, kd, id);
        V4 sh, sl, ch, cl;
        evaluate(th, tl, o, sh, sl, ch, cl);
        const I4 decided = fast & rounds_to_high(sh, sl) & rounds_to_high(ch, cl);
        std::memcpy(s + b, &sh, sizeof sh);
        std::memcpy(c + b, &ch, sizeof ch);
        for (int l = 0; l < 4; ++l)
            if (!decided[l]) sin_cos(x[b + l], s[b + l], c[b + l]);
    }
}

}  // namespace trig
