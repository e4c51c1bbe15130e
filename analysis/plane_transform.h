// The 2-D transform of one plane at a time in split format, on a team of
// threads: fft::Plan's columns() over every column, then rows() over every
// row, one plan a side, made once for all the planes.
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
    // In place: re becomes real(np.fft.ifft2(re + i im)), im is spent. The
    // inverse is the forward transform of the conjugate, conjugated, over
    // W H, and only its real part is kept.
    bool inverse_real(double* re, double* im, const std::atomic<bool>* cancel);

    // Runs body(first, last) over [0, count) in ranges that the team shares.
    bool share(size_t count, const std::atomic<bool>* cancel, const std::function<void(size_t, size_t)>& body);

    // The heap of a transform of W x H on `threads` threads (0: every core):
    // the plans, the threads' scratch and stacks.
    static uint64_t bytes(size_t width, size_t height, unsigned threads);

private:
    size_t width_, height_;
    std::unique_ptr<fft::Plan> across_;  // length W, over each row
    std::unique_ptr<fft::Plan> down_;    // length H, over each column (across_ again when H = W)
    WorkerPool team_;
    std::vector<std::vector<double>> scratch_;  // one a thread
};

}  // namespace analysis
