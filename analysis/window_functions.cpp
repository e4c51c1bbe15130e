#include "window_functions.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace analysis {

namespace {
// sum_k a[k] cos(k t), t = 2 pi j / (n - 1) - pi taken as numpy's
// linspace(-pi, pi, n) takes it (j step - pi, the last exactly pi), the terms
// added in order onto 0: the rounding of scipy's general_cosine.
std::vector<double> cosine_sum(size_t n, std::initializer_list<double> a) {
    std::vector<double> w(n, 0.0);
    const double pi = std::numbers::pi, step = (pi - -pi) / double(n - 1);
    for (size_t j = 0; j < n; ++j) {
        const double t = j + 1 == n ? pi : double(j) * step + -pi;
        double k = 0;
        for (double c : a) {
            w[j] += c * std::cos(k * t);
            k += 1;
        }
    }
    return w;
}

// scipy's tukey: hann's halves over the first and last floor(A (n - 1) / 2) + 1
// samples, 1 between.
std::vector<double> tukey(size_t n, double alpha) {
    std::vector<double> w(n, 1.0);
    const double pi = std::numbers::pi, m = double(n - 1);
    const size_t width = size_t(std::floor(alpha * m / 2.0));
    for (size_t j = 0; j < n; ++j) {
        const double x = double(j);
        if (j < width + 1) {
            w[j] = 0.5 * (1 + std::cos(pi * (-1 + 2.0 * x / alpha / m)));
        } else if (j >= n - width - 1) {
            w[j] = 0.5 * (1 + std::cos(pi * (-2.0 / alpha + 1 + 2.0 * x / alpha / m)));
        }
    }
    return w;
}
}  // namespace

std::optional<Window> window_from_name(std::string_view name) {
    static constexpr std::pair<std::string_view, WindowKind> kNames[] = {{"none", WindowKind::none},
                                                                         {"hann", WindowKind::hann},
                                                                         {"hamming", WindowKind::hamming},
                                                                         {"blackman", WindowKind::blackman},
                                                                         {"tukey", WindowKind::tukey}};
    for (const auto& [text, kind] : kNames) {
        if (name == text) return Window{kind, 0.5};
    }
    constexpr std::string_view kTukey = "tukey:";
    if (name.substr(0, kTukey.size()) != kTukey) return std::nullopt;
    const std::string_view number = name.substr(kTukey.size());
    double alpha = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), alpha);
    if (error != std::errc() || end != number.data() + number.size() || !(alpha >= 0 && alpha <= 1))
        return std::nullopt;
    return Window{WindowKind::tukey, alpha};
}

std::vector<double> window_coefficients(const Window& window, size_t n) {
    if (n <= 1 || window.kind == WindowKind::none) return std::vector<double>(n, 1.0);
    switch (window.kind) {
    case WindowKind::hann:
        return cosine_sum(n, {0.5, 1. - 0.5});
    case WindowKind::hamming:
        return cosine_sum(n, {0.54, 1. - 0.54});
    case WindowKind::blackman:
        return cosine_sum(n, {0.42, 0.50, 0.08});
    case WindowKind::tukey:
        if (!(window.alpha > 0)) return std::vector<double>(n, 1.0);
        if (window.alpha >= 1) return cosine_sum(n, {0.5, 1. - 0.5});
        return tukey(n, window.alpha);
    case WindowKind::none:
        break;
    }
    return std::vector<double>(n, 1.0);
}

size_t window_bytes(size_t width, size_t height) { return 8 * (width + height) + 64; }

}  // namespace analysis
