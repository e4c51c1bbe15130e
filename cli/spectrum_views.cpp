#include "spectrum_views.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "frequency_radius.h"
#include "phase_picture.h"
#include "worker_pool.h"

namespace {
constexpr double kWeights[3] = {0.299, 0.587, 0.114};  // ITU-R BT.601 luma, as the engine's view has them

// One plane's levels in all three channels of a picture.
std::vector<uint8_t> as_rgb(const std::vector<uint8_t>& levels, size_t planes) {
    if (planes == 3) return levels;
    std::vector<uint8_t> rgb(levels.size() * 3);
    for (size_t i = 0; i < levels.size(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = levels[i];
    return rgb;
}
}  // namespace

analysis::Spectrum luminance_spectrum(const analysis::Spectrum& colour, unsigned threads) {
    const size_t w = colour.width(), h = colour.height();
    analysis::Spectrum grey(w, h, 1, analysis::Spectrum::Unset{});
    WorkerPool team(resolve_threads(threads));
    team.run(h, nullptr, [&](size_t row, unsigned) {
        for (size_t i = row * w; i < (row + 1) * w; ++i) {
            double re = 0, im = 0;
            for (size_t p = 0; p < 3; ++p) {
                re += kWeights[p] * colour.re(p)[i];
                im += kWeights[p] * colour.im(p)[i];
            }
            grey.re(0)[i] = re;
            grey.im(0)[i] = im;
        }
    });
    return grey;
}

uint64_t luminance_spectrum_bytes(size_t width, size_t height) { return 16 * uint64_t(width) * height; }

std::vector<uint8_t> usual_view(const analysis::Spectrum& spectrum, bool joint, unsigned threads) {
    const size_t w = spectrum.width(), h = spectrum.height(), planes = spectrum.planes(), area = w * h;
    // The logs in the centred layout, plane after plane, a row an item; each
    // row's largest kept, so that the maxima need no lock and come out the
    // same whatever the thread count.
    std::vector<double> logs(area * planes), row_top(h * planes, 0.0);
    WorkerPool team(resolve_threads(threads));
    team.run(h, nullptr, [&](size_t row, unsigned) {
        const size_t u = analysis::standard_of_centred(row, h);
        for (size_t p = 0; p < planes; ++p) {
            const double *re = spectrum.re(p) + u * w, *im = spectrum.im(p) + u * w;
            double* out = logs.data() + p * area + row * w;
            double top = 0;
            analysis::for_each_centred(w, [&](size_t column, size_t v) {
                const double l = std::log1p(std::abs(std::complex<double>(re[v], im[v])));
                out[column] = l;
                top = std::max(top, l);
            });
            row_top[p * h + row] = top;
        }
    });
    std::vector<double> top(planes, 0.0);
    for (size_t p = 0; p < planes; ++p)
        top[p] = *std::max_element(row_top.begin() + ptrdiff_t(p * h), row_top.begin() + ptrdiff_t((p + 1) * h));
    if (joint) std::fill(top.begin(), top.end(), *std::max_element(top.begin(), top.end()));
    std::vector<uint8_t> levels(area * planes);
    team.run(h, nullptr, [&](size_t row, unsigned) {
        for (size_t i = row * w; i < (row + 1) * w; ++i)
            for (size_t p = 0; p < planes; ++p)
                levels[i * planes + p] = top[p] > 0 ? uint8_t(logs[p * area + i] / top[p] * 255.0 + 0.5) : 0;
    });
    return as_rgb(levels, planes);
}

uint64_t usual_view_bytes(size_t width, size_t height, size_t planes) {
    return uint64_t(width) * height * (9 * planes + 3);
}

std::vector<uint8_t> phase_view(const analysis::Spectrum& spectrum, unsigned threads) {
    return as_rgb(analysis::phase_picture(spectrum, threads), spectrum.planes());
}

uint64_t phase_view_bytes(size_t width, size_t height, size_t planes) {
    return analysis::phase_picture_bytes(width, height, planes) + 3 * uint64_t(width) * height;
}

void colour_levels(std::vector<uint8_t>& rgb, ColourMap map, unsigned threads) {
    constexpr size_t kPixels = size_t(1) << 16;  // a team's item
    const size_t pixels = rgb.size() / 3;
    WorkerPool team(resolve_threads(threads));
    team.run((pixels + kPixels - 1) / kPixels, nullptr, [&](size_t item, unsigned) {
        for (size_t i = 3 * item * kPixels; i < 3 * std::min(pixels, (item + 1) * kPixels); i += 3) {
            const Rgb8 c = colour_of(map, rgb[i]);
            rgb[i] = c.red, rgb[i + 1] = c.green, rgb[i + 2] = c.blue;
        }
    });
}

void centred_power(const analysis::Spectrum& spectrum, CentredPower& out, unsigned threads) {
    const size_t w = spectrum.width(), h = spectrum.height(), planes = spectrum.planes(), area = w * h;
    out.values = analysis::Doubles(area * planes);
    out.spectrum = CentredSpectrum{uint32_t(w), uint32_t(h), CentredSpectrum::Values::power, {}};
    for (size_t p = 0; p < planes; ++p) out.spectrum.planes.push_back(out.values.data() + p * area);
    WorkerPool team(resolve_threads(threads));
    team.run(h, nullptr, [&](size_t row, unsigned) {
        const size_t u = analysis::standard_of_centred(row, h);
        for (size_t p = 0; p < planes; ++p) {
            const double *re = spectrum.re(p) + u * w, *im = spectrum.im(p) + u * w;
            double* line = out.values.data() + p * area + row * w;
            analysis::for_each_centred(w,
                                       [&](size_t column, size_t v) { line[column] = re[v] * re[v] + im[v] * im[v]; });
        }
    });
}

uint64_t centred_power_bytes(size_t width, size_t height, size_t planes) {
    return 8 * uint64_t(width) * height * planes;
}
