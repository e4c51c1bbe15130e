#include "phase_picture.h"

#include <cmath>
#include <numbers>

#include "frequency_radius.h"
#include "worker_pool.h"

namespace analysis {

std::vector<uint8_t> phase_picture(const Spectrum& spectrum, unsigned threads) {
    const size_t w = spectrum.width(), h = spectrum.height(), planes = spectrum.planes();
    constexpr double pi = std::numbers::pi;
    std::vector<uint8_t> levels(w * h * planes);
    WorkerPool team(resolve_threads(threads));
    team.run(h, nullptr, [&](size_t row, unsigned) {
        const size_t u = standard_of_centred(row, h);
        for (size_t p = 0; p < planes; ++p) {
            const double *re = spectrum.re(p) + u * w, *im = spectrum.im(p) + u * w;
            for_each_centred(w, [&](size_t column, size_t v) {
                // A real value's zero imaginary part may carry either sign,
                // as the transform's roundings leave it: its phase is 0 or pi.
                const double phi = im[v] == 0 ? (re[v] < 0 ? pi : 0.0) : std::atan2(im[v], re[v]);
                levels[(row * w + column) * planes + p] = uint8_t(std::nearbyint(255 * (phi + pi) / (2 * pi)));
            });
        }
    });
    return levels;
}

// The levels, and the thread team's own few bytes.
uint64_t phase_picture_bytes(size_t width, size_t height, size_t planes) {
    return uint64_t(width) * height * planes + kTeamBytes;
}

}  // namespace analysis
