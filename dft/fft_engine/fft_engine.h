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
struct FftRunModes;
struct FftRunRecord;

// What depends only on the side and the thread count, made once and kept by
// the Dft for a later run: the FFT plan, the strip width of the transforms,
// every thread's scratch and the constants of the bounds.
class FftEngine {
public:
    FftEngine(uint32_t n, unsigned threads);
    ~FftEngine();
    FftEngine(const FftEngine&) = delete;
    FftEngine& operator=(const FftEngine&) = delete;

    uint32_t side() const { return n_; }
    unsigned threads() const { return threads_; }

    // The output picture's packed rows (the image's out_pixels) as the
    // centring leaves them, each output's byte written straight to its
    // centred places, with spec_re and spec_im holding the blue plane's
    // spectrum (see dft.h); false if stopped.
    bool run(Dft& dft, WorkerPool& team);
    // The same in other modes, what it did into *record where given
    // (run_modes.h: the tests' modes).
    bool run(Dft& dft, WorkerPool& team, const FftRunModes& modes, FftRunRecord* record);

    // Peak heap bytes of an ordinary run of side n on `threads` threads,
    // beyond the picture as read and its output rows: spec_re/spec_im
    // (16 n^2, the Dft's own), every thread's scratch and band, the
    // fallback's rows, the bands' sums of the corrections (8 MiB at most),
    // and the row tables. Not counted: the tests' modes (run_modes.h), the
    // FFT plan's own tables, whatever
    // fft::Plan(n) holds, and the lists of the outputs the bounds leave
    // undecided, about 70 bytes each: a few thousand in a picture of noise.
    static size_t peak_bytes(uint32_t n, unsigned threads);

    // One run's state and phases (engine_run.h).
    struct Run;

private:
    static size_t thread_doubles(uint32_t n);
    uint32_t n_;
    unsigned threads_;
    fft::Plan plan_;
    uint32_t strip_;         // sequences per FFT call
    size_t thread_doubles_;  // scratch doubles per thread
    std::unique_ptr<double[]> scratch_;
    // Every thread's bytes of a band of rows of two planes before they go
    // to their centred places: 2 x 2 band_rows(threads_) rows of n.
    std::unique_ptr<int16_t[]> band_bytes_;
    double delta_;  // (2 pi - C) / N, rounded
    // The ramp weights w_m of the correction terms at single outputs
    // (error_bounds.h), reversed and repeated: ramp_re_[s] + i ramp_im_[s] =
    // w_((2N - s) mod N) for s < 2N, so that output u weights input u' by
    // entry u' + N - u. ramp_sum_: sum_m |w_m| over the table, rounded up.
    // weights_[v] = weights_rev_[N - 1 - v] >= |w_v| (FirstRowBound).
    std::unique_ptr<double[]> ramp_re_, ramp_im_, weights_rev_, weights_;
    double ramp_sum_;
};
