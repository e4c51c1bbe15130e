// The conventional picture of a spectrum: per colour plane log(1 + |X|) of
// the unnormalised 2-D DFT, zero frequency in the middle (each quadrant
// swapped with its opposite), scaled to 0..255. It takes the engine's own
// spectra (Dft::spectrum_rows), so |X| is the engine's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class StandardView {
public:
    // n: the transform's side (even). grey: the view of the luminance
    // Y = 0.299 R + 0.587 G + 0.114 B, whose spectrum is that weighted sum
    // of the planes' spectra. joint: one scale for the three planes, by the
    // largest value of all; otherwise each plane by its own largest value.
    // sums: the picture's red, green and blue samples, each plane's summed
    // (its zero frequency, which bounds every |X|). threads: the team that
    // clears the grey view's sums (0: every core).
    StandardView(uint32_t n, bool grey, bool joint, const uint64_t sums[3], unsigned threads = 0);

    // Bytes that a view of side n holds while the transform runs.
    static uint64_t bytes_needed(uint64_t n, bool grey);

    // Hook for Dft::spectrum_rows: plane 0..2 (red, green, blue), frequency
    // u of the stored rows (bottom-up, as the engine's planes are).
    void take(int plane, uint32_t u, uint32_t v0, uint32_t count, const double* re, const double* im);

    // Once the whole spectrum is taken: true when some bytes are not yet
    // known (a colour view only, on a spectrum with many values on the
    // edges between two bytes). The caller then hands the same spectrum
    // over once more, after second_pass(), and every byte is known.
    bool needs_second_pass() const;
    void second_pass();

    // The view, n x n pixels of red, green, blue, top row first. Once only.
    // Made on `threads` threads (0: every core); empty when `cancel` turns
    // true on the way.
    std::vector<uint8_t> picture(unsigned threads = 0, const std::atomic<bool>* cancel = nullptr);

private:
    // A value whose byte its plane's scale, not yet known, decides: its
    // place in the engine's order and its exact log.
    struct Exact {
        uint32_t at;
        double log;
    };
    // Room for these in each colour plane; past it, a second pass.
    static uint64_t exact_room(uint64_t n) { return n * n / 256 + 4096; }
    struct Plane {
        double lo = 0, hi = 0;       // the scale lies in [lo, hi], or a second pass follows
        std::atomic<double> top{0};  // the largest log taken
        double scale = 0;            // second pass: the scale
        std::atomic<size_t> kept{0};
        std::unique_ptr<Exact[]> exact;
    };

    uint32_t n_;
    bool grey_, joint_;
    bool second_ = false;
    // Colour: the view's bytes as they will be shown.
    std::vector<uint8_t> bytes_;
    std::unique_ptr<Plane[]> planes_;
    // Grey: re and im of the weighted sum of the planes' spectra, in fixed
    // point, then room for the logs.
    std::unique_ptr<int64_t[]> sums_;
    std::unique_ptr<double[]> logs_;
    size_t index(uint32_t u, uint32_t v) const { return size_t(u) * n_ + v; }
    double scale_of(int plane) const;
    std::vector<uint8_t> grey_picture(unsigned threads, const std::atomic<bool>* cancel);
};
