#include "spectrum.h"

#include <limits>
#include <stdexcept>

#include "frequency_radius.h"
#include "plane_transform.h"

namespace analysis {

namespace {
template <typename Sample>
SamplePlanes from_interleaved(const Sample* samples, size_t width, size_t height, size_t channels) {
    SamplePlanes out{width, height, channels, Doubles(width * height * channels)};
    for (size_t p = 0; p < channels; ++p) {
        double* plane = out.plane(p);
        for (size_t i = 0; i < width * height; ++i) plane[i] = double(samples[i * channels + p]);
    }
    return out;
}
}  // namespace

SamplePlanes planes_from_interleaved(const uint8_t* samples, size_t width, size_t height, size_t channels) {
    return from_interleaved(samples, width, height, channels);
}

SamplePlanes planes_from_interleaved(const uint16_t* samples, size_t width, size_t height, size_t channels) {
    return from_interleaved(samples, width, height, channels);
}

size_t sample_planes_bytes(size_t width, size_t height, size_t planes) { return 8 * width * height * planes; }

Spectrum::Spectrum(size_t width, size_t height, size_t planes)
    : width_(width), height_(height), planes_(planes), re_(width * height * planes, 0.0),
      im_(width * height * planes, 0.0) {}

Spectrum::Spectrum(size_t width, size_t height, size_t planes, Unset)
    : width_(width), height_(height), planes_(planes), re_(width * height * planes), im_(width * height * planes) {}

std::complex<double> Spectrum::centred(size_t p, size_t row, size_t column) const {
    return at(p, standard_of_centred(row, height_), standard_of_centred(column, width_));
}

bool transformable(size_t width, size_t height, size_t planes) {
    if (width < 1 || height < 1 || planes < 1 || width > kMaxSide || height > kMaxSide) return false;
    // Every buffer's bytes, 16 a complex value of every plane, within size_t.
    return height <= std::numeric_limits<size_t>::max() / 16 / planes / width;
}

bool compute_spectrum(const SamplePlanes& picture, const Window& window, unsigned threads,
                      const std::atomic<bool>* cancel, Spectrum& out, const Progress& progress) {
    const size_t w = picture.width, h = picture.height;
    if (!transformable(w, h, picture.planes) || picture.data.size() != w * h * picture.planes)
        throw std::invalid_argument("analysis: a picture that cannot be transformed");
    PlaneTransform transform(w, h, threads);
    size_t passes = 0;
    if (progress) transform.pass_done = [&] { progress(double(++passes) / double(2 * picture.planes)); };
    const std::vector<double> across = window_coefficients(window, w), down = window_coefficients(window, h);
    out = Spectrum();  // before the new one is made: never two at once
    out = Spectrum(w, h, picture.planes, Spectrum::Unset{});
    for (size_t p = 0; p < picture.planes; ++p) {
        if (!transform.forward_real(picture.plane(p), down, across, out.re(p), out.im(p), cancel)) return false;
    }
    return true;
}

uint64_t spectrum_bytes(size_t width, size_t height, size_t planes, unsigned threads) {
    return 16 * uint64_t(width) * height * planes + PlaneTransform::bytes(width, height, threads) +
           window_bytes(width, height);
}

}  // namespace analysis
