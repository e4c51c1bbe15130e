// The radial profile of a centred spectrum: for each whole radius, the mean
// power |X|^2 of the values at that radius, per plane; and its outputs, a CSV
// table and an SVG plot.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "centred_spectrum.h"

// The radius of a value, for --help:
//   The value in row y, column x of the centred W x H spectrum (zero
//   frequency at row H/2, column W/2, as numpy's fftshift puts it) lies at
//   radius r = round(sqrt(((y - H/2) * M/H)^2 + ((x - W/2) * M/W)^2)),
//   M = max(W, H), halves rounded up: whole frequency steps of the longer
//   side, so that a circle is a circle of frequency whatever the shape.
//   Its frequency is r / M cycles per pixel (0.5 at the edge of the
//   longer side's band, about 0.71 in the corners).
// That is analysis::centred_whole_radius and whole_radius_frequency
// (frequency_radius.h, beside the bandpass's f).
// The largest radius of a W x H spectrum (its corner (0, 0)).
uint32_t largest_frequency_radius(uint32_t width, uint32_t height);

struct RadialProfile {
    uint32_t width = 0, height = 0;
    // Per radius 0..largest_frequency_radius: how many values lie there.
    std::vector<uint64_t> count;
    // Per plane and radius: the mean of |X|^2 there (the values' sum in row
    // order, divided by the count; 0 where the count is 0).
    std::vector<std::vector<double>> mean_power;
};

RadialProfile radial_profile(const CentredSpectrum& spectrum);

// Heap bytes that radial_profile holds for a W x H spectrum of `planes`
// planes (its result included).
uint64_t radial_profile_bytes(uint32_t width, uint32_t height, size_t planes);

// The profile as CSV, one line a radius that holds values:
//   radius,frequency,red,green,blue     (three planes)
//   radius,frequency,power              (one plane)
//   radius,frequency,plane1,plane2,...  (any other count)
// frequency in cycles per pixel, the means as %.17g (they read back as the
// same doubles).
std::string radial_profile_csv(const RadialProfile& profile);

// The profile as an SVG picture: log10 of the mean power against frequency,
// one line a plane (red, green and blue; grey for one), axes with ticks and
// labels, and `title` above (any bytes: escaped, and bytes that are not
// UTF-8 shown as U+FFFD, so the file stays valid XML).
std::string radial_profile_svg(const RadialProfile& profile, const std::string& title);

// Heap bytes that either text needs at most, for a W x H spectrum of
// `planes` planes (the text, and what writing it through SafeFile holds);
// the plot's with a title of `title_bytes` bytes.
uint64_t radial_profile_csv_bytes(uint32_t width, uint32_t height, size_t planes);
uint64_t radial_profile_svg_bytes(uint32_t width, uint32_t height, size_t planes, size_t title_bytes);

// Writes a text made by the above to `path`, whole or not at all (SafeFile):
// false with a one-line `error` when it could not be written or `cancel`
// turned true; the target is then as it was.
bool write_text_file(const std::string& path, const std::string& text, std::string& error,
                     const std::atomic<bool>* cancel = nullptr);
