// The planes of a spectrum as the analysis outputs take them: centred as
// numpy's fftshift centres a W x H spectrum (zero frequency at row H / 2,
// column W / 2, integer division), rows top to bottom, W values a row.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct CentredSpectrum {
    enum class Values {
        complex,  // X: real and imaginary part, two doubles a value
        power,    // |X|^2: one double a value
    };
    uint32_t width = 0;
    uint32_t height = 0;
    Values values = Values::complex;
    // One plane (grey) or three (red, green, blue), each width * height values.
    std::vector<const double*> planes;

    size_t doubles_per_value() const { return values == Values::complex ? 2 : 1; }
    const double* row(size_t plane, uint32_t y) const {
        return planes[plane] + size_t(y) * width * doubles_per_value();
    }
    // |X|^2 of value x of a row: re^2 + im^2, each rounded to double.
    double power_at(const double* row, uint32_t x) const {
        if (values == Values::power) return row[x];
        const double re = row[2 * size_t(x)], im = row[2 * size_t(x) + 1];
        return re * re + im * im;
    }
    // |X|: hypot(re, im) (no overflow or underflow on the way), or the root
    // of the power.
    double magnitude_at(const double* row, uint32_t x) const {
        if (values == Values::power) return std::sqrt(row[x]);
        return std::hypot(row[2 * size_t(x)], row[2 * size_t(x) + 1]);
    }
};
