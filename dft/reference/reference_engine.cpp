// The reference engine: both passes by the per-term kernels, one column and
// one row at a time, on the calling thread.
#include <cmath>
#include <memory>

#include "dft.h"
#include "engine_plan.h"

namespace {

bool column_pass(Dft& dft, EnginePlan&) {
    const int N = dft.get_width();
    uint8_t** planes[3] = {dft.image->red, dft.image->green, dft.image->blue};
    Complex** spectra[3] = {dft.spec_r, dft.spec_g, dft.spec_b};
    for (int c = 0; c < N; ++c) {
        if (dft.stop_requested()) return false;
        for (int j = 0; j < N; ++j)
            for (int p = 0; p < 3; ++p) dft.col_buf[p][j] = planes[p][j][c];
        for (int p = 0; p < 3; ++p) {
            dft.dft_1d_real(dft.col_buf[p], N);
            for (int j = 0; j < N; ++j) spectra[p][j][c] = dft.kern_out[j];
        }
        dft.report_progress(0.5 * double(c + 1) / N);
    }
    return true;
}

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

bool row_pass(Dft& dft, EnginePlan&) {
    const int N = dft.get_width();
    RowBuffers row_re(N), row_im(N);
    Complex** spectra[3] = {dft.spec_r, dft.spec_g, dft.spec_b};
    int** mags[3] = {dft.mag_r, dft.mag_g, dft.mag_b};
    for (int o = 0; o < N; ++o) {
        if (dft.stop_requested()) return false;
        for (int p = 0; p < 3; ++p) {
            for (int t = 0; t < N; ++t) {
                row_re.ptr[p][t] = spectra[p][o][t].re;
                row_im.ptr[p][t] = spectra[p][o][t].im;
            }
        }
        for (int p = 0; p < 3; ++p) {
            dft.dft_1d_complex(row_re.ptr[p], row_im.ptr[p], uint32_t(N));
            for (int t = 0; t < N; ++t) {
                dft.spec_re[o][t] = dft.row_out[t].re;
                dft.spec_im[o][t] = dft.row_out[t].im;
                mags[p][o][t] = definition_magnitude(dft.spec_re[o][t], dft.spec_im[o][t], uint32_t(N));
            }
            if (dft.spectrum_rows) dft.spectrum_rows(p, uint32_t(o), 0, uint32_t(N), dft.spec_re[o], dft.spec_im[o]);
        }
        dft.report_progress(0.5 + 0.5 * double(o + 1) / N);
    }
    return true;
}

bool finish(Dft& dft, EnginePlan&) {
    dft.finish_alone();
    return true;
}

}  // namespace

const EngineOps kReferenceOps = {true, column_pass, row_pass, finish};
