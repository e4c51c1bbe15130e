// How a run of the fft engine settles its outputs, and what it leaves
// behind where asked. The ordinary run (FftEngine::run(dft, team)) takes
// FftRunModes{} and keeps no record; the other modes, the record and the
// pass of each plane with its ramp are the tests' (testing/, a library that
// only tests link), which compare what a run did against their own oracle.
#pragma once

#include <cstdint>
#include <vector>

#include "fft_engine.h"

namespace fft_engine {
struct PlaneFacts;
}

// When the engine computes a plane's correction terms.
enum class FftCorrections {
    as_needed,  // where the bound leaves outputs undecided: at those outputs if few, by transforms if many
    always,     // for every plane and output
    never,      // never: every output the looser bound leaves undecided by the definition
};

struct FftRunModes {
    bool flag_all = false;  // every output by the definition
    FftCorrections corrections = FftCorrections::as_needed;
    // Where set, each plane in turn (red, green, blue) by this pass instead
    // of red + i green as one transform and blue by half a transform.
    bool (FftEngine::Run::*plane_pass)(fft_engine::PlaneFacts& facts, int plane) = nullptr;
};

// What a run left: per plane (red, green, blue) the outputs it computed by
// the definition, u * N + v ascending; where keep_estimates, per plane and
// [u * N + v], the FFT's estimate of the definition's value and the bound
// on their distance.
struct FftRunRecord {
    bool keep_estimates = false;
    std::vector<uint32_t> fallback_at[3];
    std::vector<double> estimate_re[3], estimate_im[3], bound[3];
    // Where keep_estimates, per plane and column v, the first bound's bounds
    // on |F(0, v)|, max_(u != 0) |F(u, v)| and sqrt(sum_u |F(u, v)|^2 / N).
    std::vector<double> column_zero[3], column_peak[3], column_root[3];
};
