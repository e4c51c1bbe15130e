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

    const bool done =
        engine == DftEngine::reference ? row_pass_reference(row_re.ptr, row_im.ptr) : row_pass_exact();
    if (!done) {
        release_row_pass_storage();
        return -1;
    }

    centre(mag_r);
    centre(mag_g);
    centre(mag_b);
    // Green takes the blue spectrum and blue the green one: existing outputs
    // are made this way, and the doubling wraps modulo 256 on purpose.
    for (int o = 0; o < image->height; ++o) {
        for (int t = 0; t < image->width; ++t) {
            image->red[o][t] = uint8_t((2 * mag_r[o][t]) & 0xFF);
            image->green[o][t] = uint8_t((2 * mag_b[o][t]) & 0xFF);
            image->blue[o][t] = uint8_t((2 * mag_g[o][t]) & 0xFF);
        }
    }
    const int written = image->write(output_path());
    release_row_pass_storage();
    return written == 0 ? 0 : -1;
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
