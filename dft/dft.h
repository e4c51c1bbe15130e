// One run of the 2-D DFT: a picture file in, its centred magnitude picture out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "bmpfile.h"

struct Complex {
    double re;
    double im;
};

// The angle factor of both kernels: the double nearest 6.283185307178, a
// little below 2*pi. Output files depend on it; it is not to be "fixed".
constexpr double kAngleFactor = 6.283185307178;

// a(j, k) = ((j * C) * k) / n, each operation rounded to double in this order.
// Every engine computes its angles through this one expression.
inline double dft_angle(uint32_t j, uint32_t k, uint32_t n) {
    return ((double(j) * kAngleFactor) * double(k)) / double(n);
}

struct BlockKernels;
class WorkerPool;

enum class DftEngine {
    exact,      // table-driven, multi-threaded; the same bits as the reference
    reference,  // the per-term definition: one sine and cosine per term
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

    // Settings and hooks; set them between construction and compute().
    DftEngine engine = DftEngine::exact;
    unsigned threads = 0;                  // 0: every core
    std::function<void(double)> progress;  // fraction done, 0..1; from any engine thread, one call at a time
    const std::atomic<bool>* cancel = nullptr;  // when it turns true, compute() stops, returns false, writes nothing
    bool cancelled = false;                // compute() stopped because of `cancel`
    // The picture or its transform needs more memory than the machine has,
    // or an allocation failed: status is -1 or compute() returned false, and
    // the image's error text says how much was needed. Nothing is held then
    // but what the constructor made.
    bool out_of_memory = false;

    // The 2-D spectra themselves, for callers that show them otherwise than
    // the output picture does. When set, compute() hands every value
    // X[u][v] of every plane (0 red, 1 green, 2 blue; u the stored row's
    // frequency, v the column's) to it exactly once, in stretches of one
    // row: X[u][v0 + i] = {re[i], im[i]} for i < count. The values are the
    // very doubles the magnitudes are taken from, so |X| = sqrt(re^2 + im^2)
    // is the engine's own. Called from the engine's threads, concurrently,
    // for disjoint stretches, in no particular order. Every engine calls it;
    // a new engine must too.
    std::function<void(int plane, uint32_t u, uint32_t v0, uint32_t count, const double* re, const double* im)>
        spectrum_rows;
    // false: compute() makes the output picture in the image's planes but
    // writes no file (the caller writes what it wants from the planes).
    bool write_output = true;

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

private:
    int n() const { return image->width; }
    bool stop_requested();
    void report(double fraction);
    // The passes proper, over storage that dft1/dft2 have allocated.
    bool column_pass_reference();
    bool column_pass_exact();
    bool row_pass_reference(double** row_re, double** row_im);
    bool row_pass_exact();
    // The centring of the three magnitude images, the output planes and
    // their packed rows.
    void finish_exact();
    void fill_planes(int first_row, int end_row);
    void allocate_table(const BlockKernels& kernels);
    WorkerPool& workers();
    void release_row_pass_storage();
    void release_pass_storage();
    void release_buffers();
    void release_all();
    void refuse_for_memory();
    bool run_passes();
    void allocate_lasting();  // the buffers every transform keeps, once the picture is in

    // The exact engine's angle table: cosines and sines of every angle,
    // first those of the column pass, then those of the row pass.
    std::unique_ptr<double[]> angle_table;
    // The exact engine's threads: started by the first pass that needs them,
    // kept for a later compute(), joined when the Dft goes. Joining takes
    // milliseconds where there are many cores, which need not delay the result.
    struct PoolDeleter {
        void operator()(WorkerPool* pool) const;
    };
    std::unique_ptr<WorkerPool, PoolDeleter> pool;
    unsigned pool_threads = 0;  // the team size asked for when the pool was made
};
