// The row pass: the 1-D DFT along every row of the column spectra, the
// normalised magnitudes, then the centring and the output picture.
#include <cmath>
#include <memory>

#include "dft.h"
#include "matrix.h"

bool Dft::dft_1d_complex(const double* xr, const double* xi, uint32_t n) {
    if (!row_out) row_out = new Complex[size_t(this->n())];
    for (uint32_t k = 0; k < n; ++k) {
        double sum_re = +0.0, sum_im = +0.0;
        for (uint32_t j = 0; j < n; ++j) {
            const double a = dft_angle(j, k, n);
            const double c = std::cos(a), s = std::sin(a);
            const double term_re = c * xr[j] + s * xi[j];
            const double term_im = c * xi[j] - s * xr[j];
            sum_re = sum_re + term_re;
            sum_im = sum_im + term_im;
        }
        row_out[k] = {sum_re, sum_im};
    }
    return true;
}

namespace {

// Three rows of N doubles, local to one row pass.
struct RowBuffers {
    std::unique_ptr<double[]> rows[3];
    double* ptr[3];
    explicit RowBuffers(int n) {
        for (int i = 0; i < 3; ++i) {
            rows[i].reset(new double[size_t(n)]);
            ptr[i] = rows[i].get();
        }
    }
};

}  // namespace

int Dft::dft2() {
    const int N = n();
    RowBuffers row_re(N), row_im(N);
    allocate_matrix(mag_r, N, N);
    allocate_matrix(mag_g, N, N);
    allocate_matrix(quad_tmp, N >> 1, N >> 1);
    allocate_matrix(mag_b, N, N);

    const bool done = engine == DftEngine::reference ? row_pass_reference(row_re.ptr, row_im.ptr)
                      : engine == DftEngine::fft     ? run_fft()
                                                     : row_pass_exact();
    if (!done) {
        release_row_pass_storage();
        return -1;
    }

    if (engine == DftEngine::reference) {
        centre(mag_r);
        centre(mag_g);
        centre(mag_b);
        fill_planes(0, N);
        image->pack_rows(0, N);
    } else {
        finish_exact();  // packs the rows too
    }
    const int written = image->write_packed(output_path());
    release_row_pass_storage();
    return written == 0 ? 0 : -1;
}

// Green takes the blue spectrum and blue the green one: existing outputs are
// made this way, and the doubling wraps modulo 256 on purpose.
void Dft::fill_planes(int o0, int o1) {
    const int W = image->width;
    for (int o = o0; o < o1; ++o) {
        // Locals, so that the byte stores need not be taken to change them.
        const int* const r = mag_r[o];
        const int* const g = mag_g[o];
        const int* const b = mag_b[o];
        uint8_t* const red = image->red[o];
        uint8_t* const green = image->green[o];
        uint8_t* const blue = image->blue[o];
        for (int t = 0; t < W; ++t) {
            red[t] = uint8_t((2 * r[t]) & 0xFF);
            green[t] = uint8_t((2 * b[t]) & 0xFF);
            blue[t] = uint8_t((2 * g[t]) & 0xFF);
        }
    }
}

bool Dft::row_pass_reference(double** row_re, double** row_im) {
    const int N = n();
    Complex** spectra[3] = {spec_r, spec_g, spec_b};
    int** mags[3] = {mag_r, mag_g, mag_b};
    for (int o = 0; o < N; ++o) {
        if (stop_requested()) return false;
        for (int p = 0; p < 3; ++p) {
            for (int t = 0; t < N; ++t) {
                row_re[p][t] = spectra[p][o][t].re;
                row_im[p][t] = spectra[p][o][t].im;
            }
        }
        for (int p = 0; p < 3; ++p) {
            dft_1d_complex(row_re[p], row_im[p], uint32_t(N));
            for (int t = 0; t < N; ++t) {
                spec_re[o][t] = row_out[t].re;
                spec_im[o][t] = row_out[t].im;
                const double s = spec_re[o][t] * spec_re[o][t] + spec_im[o][t] * spec_im[o][t];
                const uint64_t m = uint64_t(std::sqrt(s));
                mags[p][o][t] = int(m / uint64_t(N));
            }
        }
        report(0.5 + 0.5 * double(o + 1) / N);
    }
    return true;
}

void Dft::release_row_pass_storage() {
    const int N = n();
    release_matrix(mag_r, N);
    release_matrix(mag_b, N);
    release_matrix(mag_g, N);
    release_matrix(quad_tmp, N / 2);
}
