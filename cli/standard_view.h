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
    // of the planes' spectra. threads: the team that clears the sums (0:
    // every core).
    StandardView(uint32_t n, bool grey, unsigned threads = 0);

    // Bytes that a view of side n holds while the transform runs.
    static uint64_t bytes_needed(uint64_t n, bool) { return 24 * n * n; }

    // Hook for Dft::spectrum_rows: plane 0..2 (red, green, blue), frequency
    // u of the stored rows (bottom-up, as the engine's planes are).
    void take(int plane, uint32_t u, uint32_t v0, uint32_t count, const double* re, const double* im);

    // The view, n x n pixels of red, green, blue, top row first. joint: one
    // scale for the three planes, by the largest value of all; otherwise each
    // plane by its own largest value. Once only: it works in place. Made on
    // `threads` threads (0: every core); empty when `cancel` turns true on
    // the way.
    std::vector<uint8_t> picture(bool joint, unsigned threads = 0, const std::atomic<bool>* cancel = nullptr);

private:
    uint32_t n_;
    bool grey_;
    // Colour: |X| of each plane. Grey: room for the one plane's logs.
    std::unique_ptr<double[]> values_;
    // Grey: re and im of the weighted sum of the planes' spectra, in fixed point.
    std::unique_ptr<int64_t[]> sums_;
    size_t index(uint32_t u, uint32_t v) const { return size_t(u) * n_ + v; }
};
