// Window functions that taper a picture towards its edges before the
// transform, so that the jump between opposite edges (which the DFT sees as
// neighbours) does not smear a cross of false frequencies over the spectrum.
//
// Separable: sample (y, x) of a W x H picture is multiplied by
// w_H(y) * w_W(x), w_n the window of length n below, y counted from the top.
// The windows are the symmetric ones (scipy.signal.windows' default,
// sym=True): w(0) = w(n - 1), the taper ends at both edges alike. For a
// length n of 1 every window is 1. With t = 2 pi k / (n - 1) - pi, k = 0 .. n - 1:
//   none       1
//   hann       0.5 + 0.5 cos t                       (0 at both edges)
//   hamming    0.54 + 0.46 cos t                     (0.08 at the edges)
//   blackman   0.42 + 0.5 cos t + 0.08 cos 2t        (0 at both edges)
//   tukey:A    flat 1 in the middle, with hann's halves over the A (n - 1) / 2
//              samples at each end; A from 0 (none) to 1 (hann), 0.5 unless given
// Each equals scipy.signal.windows.<name>(n) (tukey(n, A)) within 4 units in
// the last place of 1.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace analysis {

enum class WindowKind { none, hann, hamming, blackman, tukey };

struct Window {
    WindowKind kind = WindowKind::none;
    double alpha = 0.5;  // tukey's tapered fraction, 0..1
};

// "none", "hann", "hamming", "blackman", "tukey" or "tukey:A" with A a number
// from 0 to 1; nothing for anything else.
std::optional<Window> window_from_name(std::string_view name);

// The window of length n (n >= 1).
std::vector<double> window_coefficients(const Window& window, size_t n);

// Row y of a plane multiplied by the window, given its coefficients across
// (w_W) and w_H(y): out[x] = in[x] * (w_H(y) * w_W(x)), as numpy's
// plane * np.outer(w_H, w_W) rounds it. `out` may be `in`.
inline void window_row(const double* in, double down_y, const std::vector<double>& across, double* out) {
    for (size_t x = 0; x < across.size(); ++x) out[x] = in[x] * (down_y * across[x]);
}

// The heap of both sides' coefficients.
size_t window_bytes(size_t width, size_t height);

}  // namespace analysis
