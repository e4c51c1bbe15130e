#include "phase_picture.h"

#include <cmath>
#include <numbers>

#include "worker_pool.h"

namespace analysis {

std::vector<uint8_t> phase_picture(const Spectrum& spectrum, unsigned threads) {
    const size_t w = spectrum.width(), h = spectrum.height(), planes = spectrum.planes();
    constexpr double pi = std::numbers::pi;
    std::vector<uint8_t> levels(w * h * planes);
    WorkerPool team(threads);
    team.run(h, nullptr, [&](size_t row, unsigned) {
        for (size_t column = 0; column < w; ++column) {
            for (size_t p = 0; p < planes; ++p) {
                const std::complex<double> x = spectrum.centred(p, row, column);
                // A real value's zero imaginary part may carry either sign,
                // as the transform's roundings leave it: its phase is 0 or pi.
                const double phi = x.imag() == 0 ? (x.real() < 0 ? pi : 0.0) : std::atan2(x.imag(), x.real());
                levels[(row * w + column) * planes + p] = uint8_t(std::nearbyint(255 * (phi + pi) / (2 * pi)));
            }
        }
    });
    return levels;
}

// The levels, and the thread team's own few bytes (a thread's state and the
// shared body: well under 64 KiB for any team).
uint64_t phase_picture_bytes(size_t width, size_t height, size_t planes) {
    return uint64_t(width) * height * planes + (64 << 10);
}

}  // namespace analysis
