#include <new>

#include "dft.h"
#include "matrix.h"

Dft::Dft(const char* const* filenm)
    : image(nullptr), status(0), width(0), in_path(nullptr), out_path(nullptr), spec_r(nullptr),
      spec_g(nullptr), spec_b(nullptr), col_buf(nullptr), kern_out(nullptr), row_out(nullptr), mag_r(nullptr),
      mag_g(nullptr), mag_b(nullptr), quad_tmp(nullptr), spec_im(nullptr), spec_re(nullptr) {
    in_path = filenm[0];
    out_path = filenm[1];
    image = new bmpfile();
    try {
        if (image->read(in_path) == -1) {
            status = -1;
            image->width = -1;
            return;
        }
        allocate_lasting();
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
    } catch (...) {
        release_all();
        throw;
    }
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
    if (image && image->width != -1) {
        const int N = n();
        release_matrix(spec_r, N);
        release_matrix(spec_g, N);
        release_matrix(spec_b, N);
        release_matrix(spec_re, N);
        release_matrix(spec_im, N);
        delete[] kern_out;
        kern_out = nullptr;
        delete[] row_out;
        row_out = nullptr;
        release_matrix(col_buf, 3);
        release_matrix(mag_r, N);
        release_matrix(mag_g, N);
        release_matrix(mag_b, N);
        release_matrix(quad_tmp, N / 2);
    }
    delete image;
    image = nullptr;
}

bool Dft::compute() {
    cancelled = false;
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
