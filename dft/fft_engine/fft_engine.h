// The proven fft engine: the 2-D spectra by FFT, each output byte proven by
// a priori error bounds (error_bounds.h), and the few outputs that the
// bounds cannot decide computed by the definition itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fft_plan.h"

class Dft;
class WorkerPool;

// What depends only on the side and the thread count, made once and kept by
// the Dft for a later run: the FFT plan, the strip width of the transforms,
// every thread's scratch and the constants of the bounds.
class FftEngine {
public:
    FftEngine(uint32_t n, unsigned threads);
    ~FftEngine();
    FftEngine(const FftEngine&) = delete;
    FftEngine& operator=(const FftEngine&) = delete;

    // Rows u of a band that go to their centred places together.
    static constexpr uint32_t kBandRows = 16;

    uint32_t side() const { return n_; }
    unsigned threads() const { return threads_; }

    // The magnitude images mag_r, mag_g, mag_b of `dft` (allocated by the
    // caller) as the centring leaves them, each output written straight to
    // its centred places, with spec_re and spec_im holding the blue plane's spectrum
    // (see dft.h); false if stopped.
    bool run(Dft& dft, WorkerPool& team);

    // Peak heap bytes of a run of side n on `threads` threads, beyond the
    // picture as read: spec_re/spec_im (16 n^2, the Dft's own), the
    // magnitude images and quad_tmp (13 n^2), the second complex buffer
    // (16 n^2, made only for a plane that takes its correction by
    // transform), every thread's scratch and band, and the row tables; plus, where the
    // bounds leave outputs undecided, their lists: 12 bytes for each of them, 52
    // for those whose corrections are computed at the outputs, counted only as
    // 20 n^2 when every output of every plane is (the forced mode of tests,
    // which computes no corrections).
    // Not counted: the FFT plan's own tables, whatever fft::Plan(n) holds.
    static size_t peak_bytes(uint32_t n, unsigned threads, bool every_output_undecided = false);

private:
    struct Run;
    static size_t thread_doubles(uint32_t n);
    uint32_t n_;
    unsigned threads_;
    fft::Plan plan_;
    uint32_t strip_;               // sequences per FFT call
    size_t thread_doubles_;        // scratch doubles per thread
    std::unique_ptr<double[]> scratch_;
    // Every thread's bytes of a band of rows of two planes before they go
    // to their centred places: 2 x 2 kBandRows rows of n.
    std::unique_ptr<int[]> band_bytes_;
    double delta_;                 // (2 pi - C) / N, rounded
    // The ramp weights w_m of the correction terms at single outputs
    // (error_bounds.h), reversed and repeated: ramp_re_[s] + i ramp_im_[s] =
    // w_((2N - s) mod N) for s < 2N, so that output u weights input u' by
    // entry u' + N - u. ramp_sum_: sum_m |w_m| over the table, rounded up.
    std::unique_ptr<double[]> ramp_re_, ramp_im_, weights_rev_;
    double ramp_sum_;
};
