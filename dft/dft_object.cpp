// The transform object: its storage, and the two passes as the engines
// share them (engine_plan.h).
#include <algorithm>
#include <new>

#include "dft.h"
#include "engine_plan.h"
#include "matrix.h"
#include "memory_need.h"
#include "worker_pool.h"

Dft::Dft(const char* const* filenm)
    : image(nullptr), status(0), width(0), in_path(nullptr), out_path(nullptr), spec_r(nullptr), spec_g(nullptr),
      spec_b(nullptr), col_buf(nullptr), kern_out(nullptr), row_out(nullptr), mag_r(nullptr), mag_g(nullptr),
      mag_b(nullptr), quad_tmp(nullptr), spec_im(nullptr), spec_re(nullptr) {
    in_path = filenm[0];
    out_path = filenm[1];
    image = new bmpfile();
    // The engine is chosen after construction: a picture is refused here when
    // no engine could transform it, before its pixels take any memory.
    image->admit = [this](int32_t side) {
        std::string refusal = memory_refusal(side, dft_least_peak_bytes(side, threads));
        if (!refusal.empty()) out_of_memory = true;
        return refusal;
    };
    take_picture(true);
}

Dft::Dft(const char* const* filenm, bmpfile* picture)
    : image(picture), status(0), width(0), in_path(filenm[0]), out_path(filenm[1]), spec_r(nullptr), spec_g(nullptr),
      spec_b(nullptr), col_buf(nullptr), kern_out(nullptr), row_out(nullptr), mag_r(nullptr), mag_g(nullptr),
      mag_b(nullptr), quad_tmp(nullptr), spec_im(nullptr), spec_re(nullptr) {
    take_picture(false);
}

// The picture (read from in_path, or already in the image) and the buffers
// that every transform keeps; a picture refused, or memory not had, is
// reported through status.
void Dft::take_picture(bool read_it) {
    try {
        if (read_it) {
            image->defer_planes = true;
            if (image->read(in_path) == -1) {
                status = -1;
                image->width = -1;
                return;
            }
            planes_pending_ = true;
        }
        allocate_lasting();
    } catch (const std::bad_alloc&) {
        refuse_for_memory();
    } catch (...) {
        // A destructor does not run for a constructor that throws: release here.
        release_all();
        throw;
    }
}

void Dft::allocate_lasting() {
    const int N = n();
    kern_out = new Complex[size_t(N)];
    allocate_block_matrix(spec_re, N, N);  // the fft engine transforms in them
    allocate_block_matrix(spec_im, N, N);
    width = N;
}

// The memory is taken by others: the same refusal as when it is too small,
// with everything freed but the image's message.
void Dft::refuse_for_memory() {
    const int N = n();
    release_buffers();
    image->release();
    image->err_text = not_enough_memory_text(N, dft_least_peak_bytes(N, threads), process_memory_limit());
    image->width = -1;
    status = -1;
    out_of_memory = true;
}

Dft::~Dft() { release_all(); }

void Dft::release_all() {
    if (image && image->width != -1) release_buffers();
    delete image;
    image = nullptr;
}

// Every buffer of the engine; the image stays.
void Dft::release_buffers() {
    discard_spectra_pages();
    release_pass_storage();
    release_block_matrix(spec_re);
    release_block_matrix(spec_im);
    delete[] kern_out;
    kern_out = nullptr;
}

// The system frees 4 KiB pages at about the cost of their first touch, on
// the thread that unmaps them: the spectra of a 4096 x 4096 picture, 256
// MiB, took 20 ms of one thread. Where the plan's team has several
// threads, they hand the pages back first, in 2 MiB slices (10 ms on four
// threads or more: the system's own locks limit it).
void Dft::discard_spectra_pages() {
#if defined(__linux__)
    WorkerPool* team = plan_ ? plan_->started_team() : nullptr;
    if (!team || team->size() < 2) return;
    double** blocks[2] = {spec_re, spec_im};
    constexpr size_t kSlice = size_t(1) << 21;
    const size_t slices[2] = {(mapped_block_length(spec_re) + kSlice - 1) / kSlice,
                              (mapped_block_length(spec_im) + kSlice - 1) / kSlice};
    team->run(slices[0] + slices[1], nullptr, [&](size_t i, unsigned) {
        const int b = i < slices[0] ? 0 : 1;
        const size_t from = (b ? i - slices[0] : i) * kSlice;
        discard_pages(blocks[b][0], from, std::min(mapped_block_length(blocks[b]), from + kSlice));
    });
#endif
}

// What compute() takes: the column spectra, whatever a pass still holds and
// the plan (its tables, scratch and threads).
void Dft::release_pass_storage() {
    const int N = n();
    release_matrix(spec_r, N);
    release_matrix(spec_g, N);
    release_matrix(spec_b, N);
    delete[] row_out;
    row_out = nullptr;
    release_matrix(col_buf, 3);
    release_row_pass_storage();
    plan_.reset();
}

bool Dft::compute() {
    cancelled = false;
    out_of_memory = false;
    const int N = n();
    uint64_t need = 0;
    try {
        // Working out the need may itself allocate (the fft engine's plan).
        need = dft_peak_bytes(N, engine, threads);
        if (std::string refusal = memory_refusal(N, need); !refusal.empty()) {
            image->err_text = refusal;
            out_of_memory = true;
            return false;
        }
        if (dft1() == -1) return false;
        return dft2() == 0;
    } catch (const std::bad_alloc&) {
        release_pass_storage();
        if (need == 0) need = dft_peak_bytes(N, engine, threads);
        image->err_text = not_enough_memory_text(N, need, process_memory_limit());
        out_of_memory = true;
        return false;
    }
}

bool Dft::stop_requested() {
    if (cancel && cancel->load(std::memory_order_relaxed)) cancelled = true;
    return cancelled;
}

void Dft::report_progress(double fraction) {
    if (progress) progress(fraction);
}

EnginePlan& Dft::plan() {
    const uint32_t N = uint32_t(n());
    if (!plan_ || !plan_->fits(engine, N, threads)) {
        plan_.reset();  // its threads go before another team starts
        plan_.reset(new EnginePlan(engine, N, threads));
    }
    return *plan_;
}

void Dft::PlanDeleter::operator()(EnginePlan* p) const { delete p; }

int Dft::dft1() {
    EnginePlan& p = plan();
    if (!p.ops.column_spectra) return stop_requested() ? -1 : 0;
    if (planes_pending_ && !make_planes_on(p.team())) {
        if (!input_cut_short) cancelled = true;
        return -1;
    }
    const int N = n();
    allocate_matrix(col_buf, 3, N);
    allocate_matrix(spec_r, N, N);
    allocate_matrix(spec_g, N, N);
    allocate_matrix(spec_b, N, N);
    const bool done = p.ops.column_pass(*this, p);
    release_matrix(col_buf, 3);
    if (!done) cancelled = true;
    return done ? 0 : -1;
}

int Dft::dft2() {
    const int N = n();
    EnginePlan& p = plan();
    if (!p.ops.writes_output_rows) {
        allocate_block_matrix(mags_, 3 * N, N);
        mag_r = mags_;
        mag_g = mags_ + N;
        mag_b = mags_ + 2 * N;
        allocate_matrix(quad_tmp, N >> 1, N >> 1);
    }
    if (!p.ops.row_pass(*this, p)) {
        if (!input_cut_short) cancelled = true;
        release_row_pass_storage();
        return -1;
    }
    if (!p.ops.finish(*this, p)) {  // packs the rows too
        cancelled = true;
        release_row_pass_storage();
        return -1;
    }
    // The packed rows hold the picture now: the magnitudes go before the
    // writer takes its buffer.
    release_row_pass_storage();
    const int written = write_output ? image->write_packed(output_path()) : 0;
    return written == 0 ? 0 : -1;
}

void Dft::release_row_pass_storage() {
    const int N = n();
    release_block_matrix(mags_);
    mag_r = mag_g = mag_b = nullptr;
    release_matrix(quad_tmp, N / 2);
}
