// The fft engine proves its bytes with a budget for the math library's
// sine and cosine: this checks it on Windows, against long double, over
// every angle the kernels make for several sides.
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
    return ok ? 0 : 1;
}
