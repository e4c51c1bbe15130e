// One run of the fft engine: the state its phases share and the phases
// themselves, each a member below with its cost. N is the side; a "step" is
// a multiply-add or so on one double. Each phase in one file:
//
//   fft_engine.cpp   the run: the planes' sums, the passes over the planes
//                    (red with green, blue by half) in their order, then
//                    the fallback
//   transforms.cpp   the complex 2-D transforms in place, and the sums of
//                    their column spectra behind every row's limits
//   decisions.cpp    every kept output's byte from its estimate and bound,
//                    the undecided ones marked
//   corrections.cpp  the undecided outputs again with finer estimates, and
//                    which of them go to the fallback as they are
//   fallback.cpp     what no bound decides, by the definition, at a cost
//                    that follows the picture: zero samples skipped and
//                    identical columns (plane_columns.cpp) summed once;
//                    and whether that costs less than the corrections
//   testing/ramp_pairing.cpp  (tests only, not in the programs) each plane
//                    paired with its ramp, and the corrections it takes
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "dft.h"
#include "worker_pool.h"
#include "error_bounds.h"
#include "fft_engine.h"
#include "run_modes.h"
#include "centred_bands.h"
#include "plane_columns.h"
#include "plane_sums.h"
#include "row_loops.h"

class WorkerPool;

namespace fft_engine {

// Work units of the progress fraction.
constexpr double kCombineUnits = 8.0;  // a row of estimates and decisions, per output
constexpr double kFftUnits = 4.0;      // per output and factor of two of the side

// What a run knows of the three planes (red, green, blue) before any
// transform, and what each leaves undecided as the phases go.
struct PlaneFacts {
    uint8_t* const* x[3];
    PlaneSums sums[3];
    std::vector<double> rowsums[3];  // each row's sum of samples
    PlaneMoments m[3];
    std::vector<DefinitionBound> def;
    std::vector<uint32_t> undecided[3];  // u * N + v, ascending
    PlaneColumns columns[3];             // surveyed for the fallback, where it was weighed or runs
};

}  // namespace fft_engine

struct FftEngine::Run {
    using Cx = fft_engine::Cx;
    using DefinitionBound = fft_engine::DefinitionBound;
    using PlaneMoments = fft_engine::PlaneMoments;
    using RowLimits = fft_engine::RowLimits;
    using TransformError = fft_engine::TransformError;
    FftEngine& e;
    Dft& dft;
    WorkerPool& team;
    const uint32_t N;
    double** b1re;  // spec_re, spec_im (block matrices, see Dft)
    double** b1im;
    ProgressMeter meter;
    FftEngineReport& report;
    const FftRunModes& modes;
    FftRunRecord* const kept_estimates;  // where every output's estimate and bound go, or null
    // Red's, green's and blue's bytes in the output picture's packed rows,
    // each in the channel that shows it (output_plane).
    fft_engine::OutputPlane outputs[3];
    // [plane of the pass][worker]: outputs left undecided by a pass
    std::vector<std::vector<uint32_t>> marks[2];
    std::vector<double> largest;  // [worker]
    // The transform's greatest |P(u, v)|^2 over rows u != 0, [worker * N +
    // v], and |P(0, v)|^2 (note_peaks); then, for the pass's planes, each
    // column's bounds on |F(0, v)| and max_(u != 0) |F(u, v)| (column_peaks).
    std::vector<double> peaks, zero_row, column_zero, column_peak;
    // The same rows' sums of |P(u, v)|^2, [worker * N + v], each term rounded
    // up to a multiple of energy_unit (set before the transform); then each
    // column's bound on sqrt(sum_u |F(u, v)|^2 / N).
    std::vector<double> energies, column_root;
    double energy_unit = 1;

    Run(FftEngine& e_, Dft& d, WorkerPool& t, const FftRunModes& modes_, FftRunRecord* record, double total_units);

    double* thread_scratch(unsigned w) const { return e.scratch_.get() + e.thread_doubles_ * w; }
    // Plane p's (0 red, 1 green, 2 blue) bytes in the output rows.
    const fft_engine::OutputPlane& image_of(int p) const { return outputs[p]; }

    // ---- fft_engine.cpp: the passes over the planes ----

    // Red + i green as one transform, each decided, its undecided outputs
    // corrected at the outputs: 2 N^2 log2 N + 40 N^2 steps, 4N an output.
    bool red_with_green(fft_engine::PlaneFacts& P);
    // Blue by half a transform, the same way: N^2 log2 N + 20 N^2 steps.
    bool blue_by_half(fft_engine::PlaneFacts& P);

    // ---- transforms.cpp ----

    // The first touch of a fresh buffer in bands of rows (N^2 / 512 stores).
    bool touch(double** re, double** im);

    // Columns [c0, c1) of a transform's input made and transformed, with a thread's scratch.
    using Columns = std::function<void(uint32_t c0, uint32_t c1, double* scratch)>;
    // A 2-D transform in place in (re, im): columns of the first `width`,
    // then between_passes() and the rows of the first `height`, in strips
    // that the threads share, with no copies. About 2 N^2 log2 N steps for
    // the whole square.
    // after_rows(u0, u1, w): rows [u0, u1) done, by worker w, in its cache.
    using RowsDone = std::function<void(uint32_t u0, uint32_t u1, unsigned w)>;
    bool transform(const Columns& columns, double** re, double** im, const std::function<bool()>& between_passes,
                   uint32_t width, uint32_t height, const RowsDone& after_rows = nullptr);
    // Rows [u0, u1) of a transform in (re, im) into peaks and zero_row (N steps a row).
    void note_peaks(double** re, double** im, uint32_t u0, uint32_t u1, unsigned w);
    // column_zero and column_peak from peaks and zero_row, for a pair's
    // planes (pair: each column with its mirror, P within `error` of its
    // exact transform) or a real plane by half a transform (within
    // `error`); peaks cleared for the next transform (N threads steps).
    void column_peaks(bool pair, double error);
    // The column bounds into kept_estimates, where kept, as plane p's.
    void keep_columns(int p);
    // energy_unit for a transform whose every value is at most `largest` in modulus.
    void set_energy_unit(double largest);
    // A real plane by half a transform: its column spectrum's rows u <= N / 2
    // unpaired between the passes (with their moduli's sums into weighted and
    // total) and only those rows transformed (N^2 log2 N steps).
    bool half_transform(uint8_t* const* x, double** re, double** im, std::vector<double>& weighted,
                        std::vector<double>& total);
    // x + i y, read from the bytes (2 N^2 log2 N steps).
    bool plane_pair_transform(uint8_t* const* x, uint8_t* const* y, double** re, double** im,
                              const std::function<bool()>& between_passes, const RowsDone& after_rows = nullptr);
    // The sums of each row's moduli of a pair's column spectra (2 N^2 steps a plane).
    bool row_sums(double** re, double** im, int planes, std::vector<double>* weighted, std::vector<double>* total);
    // Every row's bound on the u part from all the rows' totals (N^2 / 2 steps).
    bool add_ramp_limits(std::vector<RowLimits>& limits);

    // ---- decisions.cpp ----

    // Worker w's band of bytes for plane q of a pass (two rows per row u).
    int16_t* band_of(unsigned w, int q) const;

    // Output (u, v) of plane p in spec_re/spec_im: red (0) and green (1) as
    // the pair red + i green, blue (2) as itself.
    // Inline: the corrections read whole rows and columns through it.
    Cx spectrum(int p, uint32_t u, uint32_t v) const {
        if (p == 2) return {b1re[u][v], b1im[u][v]};
        const uint32_t ub = u ? N - u : 0, vb = v ? N - v : 0;
        const Cx P{b1re[u][v], b1im[u][v]}, Q{b1re[ub][vb], b1im[ub][vb]};
        return p == 0 ? fft_engine::real_part_of(P, Q) : fft_engine::imaginary_part_of(P, Q);
    }
    // One output's byte at its centred places in the magnitude image.
    void place(const fft_engine::OutputPlane& mag, uint32_t u, uint32_t v, int byte) const;
    // One output's estimate and bound: its byte into the image, or its place into the worker's marks.
    // q: the plane's place in the pass (its list of marks).
    void settle(int p, unsigned w, uint32_t u, uint32_t v, double xre, double xim, double bound,
                const fft_engine::OutputPlane& mag, int q = 0);
    // Where each row's outputs begin in `at` (ascending), and at.size() last.
    std::vector<size_t> row_starts(const std::vector<uint32_t>& at) const;
    // The marks of all workers for plane q of the pass, ascending.
    std::vector<uint32_t> collect_marks(int q = 0);

    // What a pass knows of one of its planes.
    struct PlaneJob {
        int p;  // 0 red, 1 green, 2 blue
        const DefinitionBound& def;
        const PlaneMoments& m;
        TransformError t;
        const std::vector<RowLimits>& limits;
        // Where set, each column's bounds for the first estimate's bound
        // output by output (FirstRowBound); else the row's bound alone.
        const double* column_zero = nullptr;
        const double* column_peak = nullptr;
        const double* column_root = nullptr;
    };
    // estimates(u, ubar, w): both rows' estimates made; rows(q, r, u, w, re,
    // im): plane q's row u (r = 0) or ubar (r = 1).
    using PairEstimates = std::function<void(uint32_t u, uint32_t ubar, unsigned w)>;
    using Rows = std::function<void(int q, int r, uint32_t u, unsigned w, double*& re, double*& im)>;
    // Every output that the centring keeps of the pass's planes (one or
    // two), decided from its estimate and bound, its byte to its centred
    // places: about 20 steps an output.
    bool every_output(const PlaneJob* planes, int count_of_planes, const PairEstimates& estimates, const Rows& rows);

    // ---- corrections.cpp ----

    using Estimate = std::function<void(uint32_t u, uint32_t v, double& re, double& im)>;
    // The outputs `at` of a plane again with a finer estimate est(u, v, re,
    // im); angle_sums: per row, the column pass's angle term, or none. A few
    // steps an output besides est.
    bool listed_outputs(int p, const std::vector<uint32_t>& at, const DefinitionBound& def, const PlaneMoments& m,
                        const TransformError& t, const std::vector<RowLimits>& limits, const Estimate& est,
                        const std::vector<double>* angles = nullptr, const std::vector<double>* roundings = nullptr);
    // Both parts of the correction at each output of the pass's planes (blue,
    // or red and green), along its column and its row: 4N steps an output;
    // the spectrum read in row order, a row u with its mirror N - u, once
    // for every column_chunk(N) outputs. Bands of such pairs of rows:
    static constexpr uint32_t kColumnBands = 32;
    static uint32_t column_band_pairs(uint32_t n) {
        return std::max<uint32_t>(8, (n / 2 + kColumnBands) / kColumnBands);
    }
    static uint32_t column_bands(uint32_t n) { return (n / 2 + column_band_pairs(n)) / column_band_pairs(n); }
    // Outputs whose column parts are summed at a time: their bands' sums
    // take 16 column_bands(n) column_chunk(n) bytes, at most 2048 n.
    static size_t column_chunk(uint32_t n) { return 4 * size_t(n); }
    bool both_ramp_outputs(const PlaneJob* jobs, int planes, const std::vector<uint32_t>* at, std::vector<Cx>* found);
    class BothRampOutputs;  // its phases, in corrections.cpp
    // Once more with the column pass's angle errors term by term: N steps a row.
    // plain: spectrum(p) holds the plane's own transform still, so that the
    // angle errors also get a bound through the row pass as a whole; roots:
    // each column's root of its energy from the transform (column_peaks),
    // tried first, so that only the columns still undecided are walked; or
    // none.
    bool with_exact_angles(int p, const std::vector<uint32_t>& at, const std::vector<double>& rowsum,
                           const DefinitionBound& def, const PlaneMoments& m, const TransformError& t,
                           const std::vector<RowLimits>& limits, const Estimate& est, bool plain = false,
                           const double* roots = nullptr);
    // The outputs of `at` (ascending) whose first estimate lies on a byte's
    // edge far within its margin, moved out of `at` (both stay ascending):
    // as a rule exact ties, which no finer estimate decides.
    std::vector<uint32_t> take_ties(const PlaneJob& job, std::vector<uint32_t>& at) const;

    // The pass's planes' undecided outputs with their spectra in
    // spec_re/spec_im (within jobs[q].t.e_f): both parts of the correction
    // at each, then the angles as they are; exact ties, and the planes that
    // the definition settles for less, left to it as they are.
    bool both_parts_at_outputs(fft_engine::PlaneFacts& P, const PlaneJob* jobs, int planes);

    // ---- testing/ramp_pairing.cpp: tests only, not in the programs ----

    // Plane p with its ramp 2^-k j x as one transform, the v part at the
    // outputs or by a second transform: 2 N^2 log2 N + 20 N^2 steps, or
    // twice the transform (FftRunModes::plane_pass).
    bool plane_with_ramp(fft_engine::PlaneFacts& P, int p);
    // Any input: fill(j, re_row, im_row) writes row j of it first, then
    // between_passes() between the column and the row pass.
    bool filled_transform(const std::function<void(uint32_t j, double* re, double* im)>& fill, double** re, double** im,
                          const std::function<bool()>& between_passes);
    // The v part of the correction along each output's row by the ramp
    // weights, finished by finish(u, v, C, re, im): 2N steps an output.
    using Finish = std::function<void(uint32_t u, uint32_t v, Cx C, double& re, double& im)>;
    bool ramp_outputs(int p, const std::vector<uint32_t>& at, const DefinitionBound& def, const PlaneMoments& m,
                      const TransformError& t, const std::vector<RowLimits>& limits, const Finish& finish);
    // How a plane's undecided outputs are best settled: by the definition
    // alone (a row of it costs about N^2 steps), with the correction's v
    // part at each output (2N steps each) or from a transform of c x (about
    // N^2 log2 N steps).
    enum class Correction { none, at_outputs, by_transform };
    Correction correction_for(const std::vector<uint32_t>& at) const;
};
