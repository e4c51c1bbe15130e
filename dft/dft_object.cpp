#include <new>

#include "dft.h"
#include "matrix.h"
#include "memory_need.h"

Dft::Dft(const char* const* filenm)
    : image(nullptr), status(0), width(0), in_path(nullptr), out_path(nullptr), spec_r(nullptr),
      spec_g(nullptr), spec_b(nullptr), col_buf(nullptr), kern_out(nullptr), row_out(nullptr), mag_r(nullptr),
      mag_g(nullptr), mag_b(nullptr), quad_tmp(nullptr), spec_im(nullptr), spec_re(nullptr) {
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
    try {
        if (image->read(in_path) == -1) {
            status = -1;
            image->width = -1;
            return;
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

Dft::Dft(const char* const* filenm, bmpfile* picture)
    : image(picture), status(0), width(0), in_path(filenm[0]), out_path(filenm[1]), spec_r(nullptr),
      spec_g(nullptr), spec_b(nullptr), col_buf(nullptr), kern_out(nullptr), row_out(nullptr), mag_r(nullptr),
      mag_g(nullptr), mag_b(nullptr), quad_tmp(nullptr), spec_im(nullptr), spec_re(nullptr) {
    try {
        allocate_lasting();
    } catch (const std::bad_alloc&) {
        refuse_for_memory();
    } catch (...) {
        release_all();
        throw;
    }
}

// The machine's memory is taken by others: the same refusal as when it is
// too small, with everything freed but the image's message.
void Dft::refuse_for_memory() {
    const int N = n();
    release_buffers();
    image->release();
    image->err_text = not_enough_memory_text(N, dft_least_peak_bytes(N, threads), machine_memory_bytes());
    image->width = -1;
    status = -1;
    out_of_memory = true;
}

void Dft::allocate_lasting() {
    const int N = n();
    kern_out = new Complex[size_t(N)];
    allocate_matrix(spec_re, N, N);
    allocate_matrix(spec_im, N, N);
    width = N;
}

Dft::~Dft() { release_all(); }

void Dft::release_all() {
    if (image && image->width != -1) release_buffers();
    delete image;
    image = nullptr;
}

// Every buffer of the engine; the image stays.
void Dft::release_buffers() {
    const int N = n();
    release_pass_storage();
    release_matrix(spec_re, N);
    release_matrix(spec_im, N);
    delete[] kern_out;
    kern_out = nullptr;
}

// What compute() takes: the column spectra and whatever a pass still holds.
void Dft::release_pass_storage() {
    const int N = n();
    release_matrix(spec_r, N);
    release_matrix(spec_g, N);
    release_matrix(spec_b, N);
    delete[] row_out;
    row_out = nullptr;
    release_matrix(col_buf, 3);
    release_row_pass_storage();
    angle_table.reset();
}

bool Dft::compute() {
    cancelled = false;
    out_of_memory = false;
    const int N = n();
    const uint64_t need = dft_peak_bytes(N, engine, threads);
    if (std::string refusal = memory_refusal(N, need); !refusal.empty()) {
        image->err_text = refusal;
        out_of_memory = true;
        return false;
    }
    try {
        return run_passes();
    } catch (const std::bad_alloc&) {
        release_pass_storage();
        image->err_text = not_enough_memory_text(N, need, machine_memory_bytes());
        out_of_memory = true;
        return false;
    }
}

bool Dft::run_passes() {
    if (dft1() == -1) return false;
    return dft2() == 0;
}

bool Dft::stop_requested() {
    if (cancel && cancel->load(std::memory_order_relaxed)) cancelled = true;
    return cancelled;
}

void Dft::report(double fraction) {
    if (progress) progress(fraction);
}
