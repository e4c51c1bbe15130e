/*
 * Translates the tests' modes into the engine's run modes, runs it on a plan made for this call,
 * then makes the planes and writes the picture.
 */
#include "fft_engine_testing.h"

#include "dft.h"
#include "engine_plan.h"
#include "engine_run.h"
#include "fft_engine.h"

bool compute_in_modes(Dft& dft, const FftTestModes& modes, FftRunRecord& record) {
    const bool ramps = modes.pairing == FftPairing::ramps ||
                       (modes.pairing == FftPairing::automatic && modes.corrections == FftCorrections::always);
    FftRunModes run_modes;
    run_modes.flag_all = modes.flag_all;
    run_modes.corrections = modes.corrections;
    if (ramps) run_modes.plane_pass = &FftEngine::Run::plane_with_ramp;
    record.keep_estimates = modes.keep_estimates;
    // The engine's operations as kFftOps runs them, on the plan compute() would make.
    EnginePlan plan(DftEngine::fft, uint32_t(dft.get_width()), dft.threads);
    if (!plan.fft().run(dft, plan.team(), run_modes, &record)) return false;
    // A stop noticed only after the run still gives false, before the planes are made or a file
    // written.
    if (dft.stop_requested() || !dft.planes_from_output_rows(plan.team())) return false;
    // With write_output false nothing is written and the result is true.
    return !dft.write_output || dft.image->write_packed(dft.output_path()) == 0;
}
