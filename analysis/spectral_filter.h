// Filtering in frequency: a mask laid over the centred spectrum (as a person
// paints over the centred view), then the inverse transform. For each plane x
//   y = real(ifft2(ifftshift(M * fftshift(fft2(x)))))
// in numpy's terms, M the mask: W x H values from 0 (removed) to 1 (kept),
// row after row from the top, in the centred layout. The picture is taken as
// it is, without a window (which would darken the result towards its edges).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "spectrum.h"

namespace analysis {

// Replaces each plane of `picture` by its filtered plane y, on `threads`
// threads (0: every core). mask: width * height values. false when `cancel`
// turned true first (the picture is then partly filtered). Exceptions as
// compute_spectrum's, and std::invalid_argument for a mask of another size.
// `progress` as compute_spectrum's (four passes each pair of planes, and
// each plane left alone).
bool filter_planes(SamplePlanes& picture, std::span<const double> mask, unsigned threads,
                   const std::atomic<bool>* cancel, const Progress& progress = {});

// The heap that filter_planes holds at its peak beyond the picture and the
// mask: one plane's complex values, the FFT plans, the threads' scratch,
// a side's ones each way for a plane transformed alone.
uint64_t filter_bytes(size_t width, size_t height, unsigned threads);

// The planes as levels of the picture's range: each sample rounded to the
// nearest integer (ties to even, as np.rint) and clipped to 0..max_level
// (255 or 65535), interleaved (pixel after pixel, the planes within each, the
// top row first) for the picture writers.
std::vector<uint16_t> levels_of(const SamplePlanes& picture, unsigned max_level, unsigned threads = 0);
uint64_t levels_bytes(size_t width, size_t height, size_t planes);

// A bandpass SMALL:LARGE keeps structures from SMALL to LARGE pixels across.
// A structure d pixels across is half a period of frequency 1 / (2 d); with
// f the frequency radius (frequency_radius.h, cycles per pixel) the mask is
//   M(f) = (1 - exp(-(2 LARGE f)^2)) * exp(-(2 SMALL f)^2)   for f > 0
//   M(0) = 1                                                   (the mean kept)
// Gaussian edges: structures of LARGE pixels keep 1 - 1/e (63%) of their
// contrast against the larger ones' cut, those of SMALL pixels 1/e (37%)
// against the smaller ones'. SMALL 0 cuts no small structures. The mean
// brightness stays, so the result lies about the picture's own levels.
struct Band {
    double small = 0, large = 0;  // 0 <= small < large, finite
};

// "SMALL:LARGE", two decimal numbers of pixels with 0 <= SMALL < LARGE;
// nothing for anything else.
std::optional<Band> band_from_text(std::string_view text);

// The mask of the band for a W x H picture, in the centred layout.
std::vector<double> bandpass_mask(const Band& band, size_t width, size_t height, unsigned threads = 0);
uint64_t mask_bytes(size_t width, size_t height);

}  // namespace analysis
