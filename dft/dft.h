// One run of the 2-D DFT: a picture file in, its centred magnitude picture out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bmpfile.h"
#include "definition_steps.h"  // dft_angle and the steps after the sums

struct Complex {
    double re;
    double im;
};

// The largest side the reader admits (3 side^2 bytes of pixels within
// INT32_MAX): every angle stays below C * 26754 < 2^17.4, inside the range
// where the sine and cosine are correctly rounded, and every output's index
// u * N + v below 2^32.
constexpr uint32_t kLargestSide = 26754;
static_assert(3 * uint64_t(kLargestSide) * kLargestSide <= INT32_MAX &&
              3 * uint64_t(kLargestSide + 1) * (kLargestSide + 1) > INT32_MAX);
static_assert(kAngleFactor * kLargestSide < 0x1p18, "the angles' range of correctly_rounded_trig.h");
static_assert(uint64_t(kLargestSide) * kLargestSide <= UINT32_MAX);

class EnginePlan;
class WorkerPool;

enum class DftEngine {
    fft,        // FFT with every output byte proven by error bounds, the rest by the definition
    exact,      // table-driven, multi-threaded; the same bits as the reference
    reference,  // the per-term definition: one sine and cosine per term
};

// What the fft engine did in its last run.
struct FftEngineReport {
    size_t fallbacks = 0;                   // outputs computed by the definition
    int corrected = 0;                      // planes whose correction terms were computed
    size_t first_undecided[3] = {0, 0, 0};  // per plane (red, green, blue): outputs the first bound left undecided
    double largest_bound = 0;               // largest bound on |estimate - definition's value| met
};

class Dft {
public:
    bmpfile* image;
    int status;
    int width;
    const char* in_path;
    const char* out_path;
    Complex** spec_r;
    Complex** spec_g;
    Complex** spec_b;
    int** col_buf;
    Complex* kern_out;
    Complex* row_out;
    int** mag_r;
    int** mag_g;
    int** mag_b;
    int** quad_tmp;
    double** spec_im;
    double** spec_re;

    // Under the fft engine the output file is what the definition gives, but
    // spec_r, spec_g, spec_b, mag_r, mag_g, mag_b and quad_tmp are never made
    // (they stay null: its bytes go straight to the output picture's packed
    // rows), and after dft2 spec_re and spec_im hold the blue
    // plane's 2-D spectrum as the FFT estimates it: the definition's values
    // at the outputs that fell back, elsewhere within fft_report's bound of
    // them.

    // Settings and hooks; set them between construction and compute().
    DftEngine engine = DftEngine::fft;
    unsigned threads = 0;                       // 0: every core
    std::function<void(double)> progress;       // fraction done, 0..1; from any engine thread, one call at a time
    const std::atomic<bool>* cancel = nullptr;  // when it turns true, compute() stops, returns false, writes nothing
    bool cancelled = false;                     // compute() stopped because of `cancel`
    // The picture or its transform needs more memory than the machine has,
    // or an allocation failed: status is -1 or compute() returned false, and
    // the image's error text says how much was needed. Nothing is held then
    // but what the constructor made.
    bool out_of_memory = false;
    // The picture's file was cut short while its pixels were being read
    // (after its length was checked): compute() returned false, and the
    // image's error text says what the file holds.
    bool input_cut_short = false;

    // The 2-D spectra themselves, for callers that show them otherwise than
    // the output picture does. When set, compute() hands every value
    // X[u][v] of every plane (0 red, 1 green, 2 blue; u the stored row's
    // frequency, v the column's) to it exactly once, in stretches of one
    // row: X[u][v0 + i] = {re[i], im[i]} for i < count. The values are the
    // very doubles the magnitudes are taken from, so |X| = sqrt(re^2 + im^2)
    // is the engine's own. Called from the engine's threads, concurrently,
    // for disjoint stretches, in no particular order. Every engine calls it;
    // a new engine must too. The fft engine hands over its estimates, each
    // within its proven bound of the definition's value (far below 1).
    std::function<void(int plane, uint32_t u, uint32_t v0, uint32_t count, const double* re, const double* im)>
        spectrum_rows;
    // false: compute() makes the output picture in the image's packed rows
    // (out_pixels) but writes no file (the caller writes what it wants).
    bool write_output = true;
    // true: after compute() the image's planes hold the output picture too,
    // for a caller that reads them; otherwise the fft engine leaves them
    // holding the input, a pass the fewer.
    bool output_planes = false;

    FftEngineReport fft_report;

    // Reads the picture filenm[0]; its planes are made by compute(), on the
    // engine's threads (planes_pending()).
    explicit Dft(const char* const* filenm);
    // A picture already in planes (decoded by the caller, made square and of
    // even side): the object takes it over; filenm[0] only names it.
    Dft(const char* const* filenm, bmpfile* picture);
    ~Dft();
    Dft(const Dft&) = delete;
    Dft& operator=(const Dft&) = delete;

    int get_width() const { return width; }
    bool compute();
    int dft1();
    int dft2();
    bool dft_1d_real(const int* samples, int count);
    bool dft_1d_complex(const double* xr, const double* xi, uint32_t count);

    // The fixed rearrangement of one N x N magnitude image, through quad_tmp.
    void centre(int** m);

    // The output path that compute() writes: out_path, or "dft.bmp" when null.
    const char* output_path() const { return out_path ? out_path : "dft.bmp"; }

    // For the engines (engine_plan.h): whether `cancel` asks to stop (and if
    // so, `cancelled` set), a progress fraction (report_progress), the output planes' rows
    // [first_row, end_row) from the three magnitude images.
    bool stop_requested();
    void report_progress(double fraction);
    void fill_planes(int first_row, int end_row);
    // The centring of the three images, the planes and their packed rows:
    // on the calling thread, or shared among a team.
    void finish_alone();
    bool finish_on(WorkerPool& team);  // false if stopped during the centring, the planes unchanged
    // The planes and their packed rows alone, from images centred already.
    bool fill_on(WorkerPool& team);
    // The planes from packed rows that an engine wrote itself (the image's
    // out_pixels), where output_planes asks for them.
    bool planes_from_output_rows(WorkerPool& team);
    // The picture's planes are still to be made from the file's rows: the
    // reader leaves that to the engine's threads. An engine with no column
    // pass makes them in its first pass over the planes, make_plane_rows()
    // on bands of rows, then calls planes_made(); for the others dft1 makes
    // them first. planes_made() is false when the file was cut short
    // meanwhile (input_cut_short): the engine then stops.
    bool planes_pending() const { return planes_pending_; }
    void make_plane_rows(int first_row, int end_row) { image->unpack_rows(first_row, end_row); }
    bool planes_made() {
        planes_pending_ = false;
        image->close_input();
        input_cut_short = image->cut_short();
        return !input_cut_short;
    }

private:
    int n() const { return image->width; }
    EnginePlan& plan();
    void release_row_pass_storage();
    void release_pass_storage();
    void release_buffers();
    void discard_spectra_pages();
    void release_all();
    void take_picture(bool read_it);
    void refuse_for_memory();
    void allocate_lasting();  // the buffers every transform keeps, once the picture is in

    // Made for the first compute(), kept for a later one of the same side,
    // engine and thread count (its threads are joined when the Dft goes,
    // which takes milliseconds where there are many cores).
    struct PlanDeleter {
        void operator()(EnginePlan* plan) const;
    };
    std::unique_ptr<EnginePlan, PlanDeleter> plan_;
    // mag_r, mag_g and mag_b are the rows of one block matrix of 3N rows: a
    // small picture's three images then share one mapping (matrix.h).
    int** mags_ = nullptr;
    bool planes_pending_ = false;
    bool make_planes_on(WorkerPool& team);
};
