// Every way tests steer the fft engine and read back what it did, in one
// place: built into kelvane_fft_engine_testing, which only tests link, so
// that no program holds any of it.
#pragma once

#include "run_modes.h"

class Dft;

// How the engine pairs the real planes in its complex transforms.
enum class FftPairing {
    automatic,  // as the ordinary run, but each plane with its ramp when every correction is computed
    ramps,      // each plane x with 2^-k j x (ramp_pairing.cpp)
    planes,     // red with green, blue by half a transform, whatever the corrections
};

struct FftTestModes {
    bool flag_all = false;        // take every output by the definition
    bool keep_estimates = false;  // keep every output's estimate and bound in the record
    FftCorrections corrections = FftCorrections::as_needed;
    FftPairing pairing = FftPairing::automatic;
};

// What Dft::compute() does with the fft engine, in these modes, with what
// the run did in `record`: the output picture in the image's planes and,
// unless dft.write_output is false, written out. For a Dft of the fft
// engine just made (the plan, its team and thread count as compute()
// would make them); false where it stopped or a file failed.
bool compute_in_modes(Dft& dft, const FftTestModes& modes, FftRunRecord& record);
