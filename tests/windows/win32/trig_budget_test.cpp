// The fft engine proves its bytes with a budget for the math library's
// sine and cosine: this checks it on Windows, against long double, over
// every angle the kernels make for several sides; and the bound on the
// angles' own rounding.
#include <cstdio>

#include "error_bounds.h"
#include "trig_error.h"

int main() {
    double worst = 0;
    for (uint32_t n : kTrigCheckSides) {
        const double e = largest_trig_error(n);
        if (e > worst) worst = e;
    }
    const bool ok = worst <= fft_engine::kTrigBudget;
    std::printf("sine and cosine: largest error %.3g, budget %.3g: %s\n", worst, fft_engine::kTrigBudget,
                ok ? "within" : "OVER");
    // The bound on the angles' own rounding, with this compiler's doubles.
    double ratio = 0;
    for (uint32_t n : kTrigCheckSides) {
        const double r = largest_angle_deviation_ratio(n);
        if (r > ratio) ratio = r;
    }
    const bool angles_ok = ratio <= 1.0;
    std::printf("angles: largest |a_hat - a| over its bound %.3g: %s\n", ratio, angles_ok ? "within" : "OVER");
    return ok && angles_ok ? 0 : 1;
}
