// The fft engine's decisions: every kept output's byte from its estimate
// and the bound on its distance to the definition's value, straight to its
// centred places, and the outputs the bound cannot decide marked for what
// comes next.
#include <algorithm>
#include <cmath>

#include "centred_bands.h"
#include "centring.h"
#include "engine_run.h"

using namespace fft_engine;

int16_t* FftEngine::Run::band_of(unsigned w, int q) const {
    return e.band_bytes_.get() + (2 * size_t(w) + size_t(q)) * 2 * band_rows(e.threads_) * band_stride(N);
}

// One output's byte at its centred places in the output rows.
void FftEngine::Run::place(const OutputPlane& mag, uint32_t u, uint32_t v, int byte) const {
    int rows[3], cols[3];
    const int count = centred_places(int(u), int(v), int(N), rows, cols);
    for (int i = 0; i < count; ++i) mag.set(rows[i], cols[i], byte);
}

// One output's estimate and bound: its byte into the magnitude image, or
// its place into the worker's marks.
void FftEngine::Run::settle(int p, unsigned w, uint32_t u, uint32_t v, double xre, double xim, double bound,
                            const OutputPlane& mag, int q) {
    const double magnitude = std::sqrt(xre * xre + xim * xim);
    const int byte = decide(magnitude, margin(magnitude, 0, bound), N);
    largest[w] = std::max(largest[w], bound);
    if (byte < 0) marks[q][w].push_back(u * N + v);
    place(mag, u, v, std::max(byte, 0));
    if (kept_estimates) {
        kept_estimates->estimate_re[p][size_t(u) * N + v] = xre;
        kept_estimates->estimate_im[p][size_t(u) * N + v] = xim;
        kept_estimates->bound[p][size_t(u) * N + v] = bound;
    }
}

// Where each row's outputs begin in `at` (ascending), and at.size() last:
// row k's outputs are at[starts[k]] up to at[starts[k + 1]].
std::vector<size_t> FftEngine::Run::row_starts(const std::vector<uint32_t>& at) const {
    std::vector<size_t> starts;
    for (size_t i = 0; i < at.size(); ++i)
        if (i == 0 || at[i] / N != at[i - 1] / N) starts.push_back(i);
    starts.push_back(at.size());
    return starts;
}

// The marks of all workers for plane q of the pass, ascending.
std::vector<uint32_t> FftEngine::Run::collect_marks(int q) {
    std::vector<uint32_t> all;
    for (std::vector<uint32_t>& m : marks[q]) {
        all.insert(all.end(), m.begin(), m.end());
        m.clear();
    }
    std::sort(all.begin(), all.end());
    return all;
}

// Every output that the centring keeps (centring_keeps) of the pass's
// planes (one or two), in bands of rows u <= N / 2 with their mirrors
// N - u, whose values pair up: estimates(u, ubar, w) makes the estimates
// of both rows, and rows(q, r, row, w) gives those of plane q, row u
// (r = 0) or ubar (r = 1), as (re, im). Most outputs are far below N, decided in a
// loop that vectorises; each band's bytes then go to their centred places
// at once. The forced mode of tests marks every output, kept or not, so
// that the fallback gives the blue plane's whole spectrum.
bool FftEngine::Run::every_output(const PlaneJob* planes, int count_of_planes, const PairEstimates& estimates,
                                  const Rows& rows) {
    const bool mark_all = modes.flag_all, mark_kept = modes.corrections == FftCorrections::always;
    const uint32_t H = N / 2, B = band_rows(e.threads_);
    return team.run((H + B) / B, dft.cancel, [&](size_t item, unsigned w) {
        const uint32_t u0 = uint32_t(item) * B, u1 = std::min(H + 1, u0 + B);
        for (uint32_t uh = u0; uh < u1; ++uh) {
            const uint32_t pair[2] = {uh, (N - uh) % N};
            const int count = pair[0] == pair[1] ? 1 : 2;
            estimates(pair[0], pair[1], w);
            for (int q = 0; q < count_of_planes; ++q) {
                const PlaneJob& job = planes[q];
                int16_t* const bytes = band_of(w, q);
                for (int r = 0; r < count; ++r) {
                    const uint32_t u = pair[r];
                    double *xre, *xim;
                    rows(q, r, u, w, xre, xim);
                    if (job.m.total == 0) {
                        // A plane of zeros: its spectrum is zero, not the rounding
                        // noise of the plane it was paired with.
                        std::fill_n(xre, N, 0.0);
                        std::fill_n(xim, N, 0.0);
                    }
                    if (dft.spectrum_rows) dft.spectrum_rows(job.p, u, 0, N, xre, xim);
                    const RowBound bound(job.def, job.m, job.t, e.delta_, u, job.limits[u]);
                    largest[w] = std::max(largest[w], bound(N - 1));
                    int16_t* out = bytes + (2 * size_t(uh - u0) + r) * band_stride(N);
                    const KeptColumns kept = centring_keeps(int(u), int(N));
                    const double* const wv = e.weights_.get();
                    FirstRowBound first{};
                    if (job.column_peak) {
                        double zero, peak;
                        row_peaks(xre, xim, N, job.t.e_f, zero, peak);
                        first = first_row_bound(job.def, job.m, job.t, e.delta_, N, u, job.limits[u], wv[u],
                                                e.ramp_sum_, zero, peak);
                    }
                    const int undecided = job.column_peak
                                              ? decide_row_first(xre, xim, first, job.column_zero, job.column_peak,
                                                                 job.column_root, wv, kept.first, kept.end, int(N), out)
                                              : decide_row(xre, xim, bound.p, kept.first, kept.end, int(N), out);
                    if (undecided || mark_kept)
                        for (int v = kept.first; v < kept.end; ++v)
                            if (out[v] < 0 || mark_kept) {
                                out[v] = 0;
                                if (!mark_all) marks[q][w].push_back(u * N + uint32_t(v));
                            }
                    if (mark_all)
                        for (uint32_t v = 0; v < N; ++v) marks[q][w].push_back(u * N + v);
                    if (kept_estimates) {
                        for (uint32_t v = 0; v < N; ++v) {
                            kept_estimates->estimate_re[job.p][size_t(u) * N + v] = xre[v];
                            kept_estimates->estimate_im[job.p][size_t(u) * N + v] = xim[v];
                            kept_estimates->bound[job.p][size_t(u) * N + v] =
                                job.column_peak
                                    ? first(v, job.column_zero[v], job.column_peak[v], job.column_root[v], wv[v])
                                    : bound(v);
                        }
                    }
                }
            }
            meter.add(kCombineUnits * double(N) * count * count_of_planes);
        }
        // The pass's planes share the packed rows: all of them at once.
        OutputPlane mags[2];
        const int16_t* bands[2];
        for (int q = 0; q < count_of_planes; ++q) {
            mags[q] = image_of(planes[q].p);
            bands[q] = band_of(w, q);
        }
        scatter_band(mags, bands, count_of_planes, N, u0, u1);
    });
}
