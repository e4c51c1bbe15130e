// The 2-D transform of one plane at a time in split format, on a team of
// threads: fft::Plan's columns() and rows() over every column and row, one
// plan a side, made once for all the planes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "fft_plan.h"
#include "worker_pool.h"

namespace analysis {

class PlaneTransform {
public:
    PlaneTransform(size_t width, size_t height, unsigned threads);

    // Called on the caller's thread after each pass over the plane's columns
    // or rows (two a forward transform, two an inverse), for progress.
    std::function<void()> pass_done;

    // In place: re + i im becomes np.fft.fft2 of it (W x H, row after row).
    bool forward(double* re, double* im, const std::atomic<bool>* cancel);
    // re + i im becomes np.fft.fft2 of the real plane whose sample (y, x) is
    // samples[y * W + x] * (down[y] * across[x]) (a window; H and W
    // coefficients), re and im unset before. A real plane takes half the
    // work of a complex one: rows 2j and 2j + 1 go as the real and the
    // imaginary part of one complex row Z, whose transform parts them,
    //   X_2j(v) = (Z(v) + conj Z(-v)) / 2,  X_2j+1(v) = (Z(v) - conj Z(-v)) / 2i,
    // then only columns 0 .. W / 2 are transformed, and the others are the
    // conjugates X(u, v) = conj X(-u, -v), exactly.
    bool forward_real(const double* samples, const std::vector<double>& down, const std::vector<double>& across,
                      double* re, double* im, const std::atomic<bool>* cancel);
    // In place: re + i im becomes np.fft.ifft2(re + i im), the conjugate of
    // the forward transform of the conjugate, over W H.
    bool inverse(double* re, double* im, const std::atomic<bool>* cancel);
    // re becomes np.fft.ifft2(re + i im) of a conjugate symmetric spectrum
    // Y(-u, -v) = conj Y(u, v), whose inverse is real; only its columns
    // 0 .. W / 2 are read, and im is spent. forward_real's steps the other way
    // round: those columns transformed, then two rows' spectra C(2j) and
    // C(2j + 1) as one complex row C(2j) + i C(2j + 1), whose transform is
    // the two real rows.
    bool inverse_real(double* re, double* im, const std::atomic<bool>* cancel);

    // Runs body(first, last) over [0, count) in ranges that the team shares.
    bool share(size_t count, const std::atomic<bool>* cancel, const std::function<void(size_t, size_t)>& body);

    // The heap of a transform of W x H on `threads` threads (0: every core):
    // the plans, the threads' scratch and stacks.
    static uint64_t bytes(size_t width, size_t height, unsigned threads);

private:
    bool passed() const {
        if (pass_done) pass_done();
        return true;
    }
    // body(first, last, thread) over [0, count) in ranges of whole strips.
    bool ranges(size_t count, unsigned strip, const std::atomic<bool>* cancel,
                const std::function<void(size_t, size_t, unsigned)>& body);
    const fft::Plan& down() const { return down_ ? *down_ : *across_; }

    size_t width_, height_;
    std::unique_ptr<fft::Plan> across_;  // length W, over each row
    std::unique_ptr<fft::Plan> down_;    // length H, over each column (across_ again when H = W)
    WorkerPool team_;
    std::vector<std::vector<double>> scratch_;  // one a thread
};

}  // namespace analysis
