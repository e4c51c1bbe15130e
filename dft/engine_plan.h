// One contract, three ways to meet it. An engine fills the magnitude images
// mag_r, mag_g, mag_b (and spec_re, spec_im, see dft.h) of a Dft from its
// picture's planes, as the definition gives them; Dft::dft1 and Dft::dft2
// hold the storage and call the engine's operations, which live in a room
// of their own: reference/ (the per-term kernels), exact/ (their sums from
// angle tables, blocked on every core) and fft_engine/ (FFT estimates with
// every byte proven, the rest by the definition).
#pragma once

#include <cstdint>
#include <memory>

#include "dft.h"

class EnginePlan;
class ExactEngine;
class FftEngine;
class WorkerPool;

// An engine's operations; its name, peak memory and thread cap are in the
// engine table (engines.h).
struct EngineOps {
    bool column_spectra;  // the engine fills spec_r, spec_g, spec_b in dft1 (else they stay null)
    // dft1's part: the column pass into spec_r, spec_g, spec_b, or nothing;
    // false if stopped.
    bool (*column_pass)(Dft& dft, EnginePlan& plan);
    // dft2's part: mag_r, mag_g, mag_b and spec_re, spec_im; false if stopped.
    bool (*row_pass)(Dft& dft, EnginePlan& plan);
    // The centred magnitudes into the picture's planes and its packed rows;
    // false if stopped, before the planes change.
    bool (*finish)(Dft& dft, EnginePlan& plan);
    // The engine writes the output picture's packed rows itself (the image's
    // out_pixels) and keeps no magnitude images: mag_r, mag_g, mag_b and
    // quad_tmp are not made for it.
    bool writes_output_rows = false;
};

extern const EngineOps kReferenceOps;
extern const EngineOps kExactOps;
extern const EngineOps kFftOps;

// What depends only on the side, the engine and the thread count, made
// once and kept by the Dft for a later compute(): the engine's operations,
// its thread team (started when first needed, joined when the plan goes) and
// the engine's own set-up (tables' layout, regions, FFT plan, scratch).
class EnginePlan {
public:
    EnginePlan(DftEngine engine, uint32_t n, unsigned threads);
    ~EnginePlan();
    EnginePlan(const EnginePlan&) = delete;
    EnginePlan& operator=(const EnginePlan&) = delete;

    bool fits(DftEngine e, uint32_t side, unsigned setting) const {
        return e == engine && side == n && setting == threads_setting;
    }

    const DftEngine engine;
    const uint32_t n;
    const unsigned threads_setting;  // as asked: 0 for every core
    const EngineOps& ops;

    WorkerPool& team();
    // The team if it has been started, else null (nothing is started).
    WorkerPool* started_team() const { return team_.get(); }
    ExactEngine& exact();
    FftEngine& fft();

private:
    std::unique_ptr<WorkerPool> team_;
    std::unique_ptr<ExactEngine> exact_;
    std::unique_ptr<FftEngine> fft_;
};
