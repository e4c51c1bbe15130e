// The fft engine's transforms: the complex 2-D transforms in place in the
// Dft's spec_re/spec_im (or the second buffer), on strips of the plan's
// width that the threads share, and the sums of their column spectra from
// which every row's limits are made (error_bounds.h).
#include <algorithm>
#include <cmath>

#include "engine_run.h"
#include "centred_bands.h"
#include "matrix.h"
#include "worker_pool.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

using namespace fft_engine;

// The first touch of a fresh buffer, in bands of rows that the threads
// share and a stop can cut short: a column pass would meet every page of
// it in its first strip (every one of its 2 MB pages, where the system
// gives those), one item that no stop could end. Pages already there cost
// a store each.
bool FftEngine::Run::touch(double** re, double** im) {
    constexpr uint32_t kBand = 32;
    return team.run((N + kBand - 1) / kBand, dft.cancel, [&](size_t i, unsigned) {
        const uint32_t j0 = uint32_t(i) * kBand, j1 = std::min(N, j0 + kBand);
#if defined(MADV_POPULATE_WRITE)
        // The band's pages in one call where the system can (Linux 5.14 on),
        // the rows of a block matrix being one stretch: about 2 % of a whole
        // run at 4096 less than a fault a page, on 1 and on 15 threads.
        auto populate = [&](double** m) {
            const uintptr_t page = 4096, from = uintptr_t(m[j0]) & ~(page - 1);
            const uintptr_t to = (uintptr_t(m[j1 - 1] + N) + page - 1) & ~(page - 1);
            return madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
        };
        if (populate(re) && populate(im)) return;
#endif
        for (uint32_t j = j0; j < j1; ++j)
            for (uint32_t c = 0; c < N; c += 512) re[j][c] = im[j][c] = 0.0;
    });
}

// A 2-D transform in place in (re, im), block matrices (rows of one
// array): columns(c0, c1, scratch) transforms the columns [c0, c1) of
// the first `width`, then between_passes() and rows() over the first
// `height` rows, in strips that the threads share, with no copies.
bool FftEngine::Run::transform(const Columns& columns, double** re, double** im,
                               const std::function<bool()>& between_passes, uint32_t width, uint32_t height,
                               const RowsDone& after_rows) {
    const uint32_t S = e.strip_;
    const double units = kFftUnits * double(N) * S * std::log2(double(N) + 1);
    bool ok = team.run((width + S - 1) / S, dft.cancel, [&](size_t i, unsigned w) {
        const uint32_t c0 = uint32_t(i) * S;
        columns(c0, std::min(width, c0 + S), thread_scratch(w));
        meter.add(units);
    });
    ok = ok && between_passes();
    ok = ok && team.run((height + S - 1) / S, dft.cancel, [&](size_t i, unsigned w) {
        const uint32_t u0 = uint32_t(i) * S, u1 = std::min(height, u0 + S);
        e.plan_.rows(re[0], im[0], N, u0, u1, thread_scratch(w));
        if (after_rows) after_rows(u0, u1, w);
        meter.add(units);
    });
    return ok;
}

// A real plane x by half a transform (half_transform_error): its
// columns c and c + N / 2 as one, unpaired between the passes into rows
// u <= N / 2 of its column spectrum (with their limits' sums, the same
// for row -u), and only those rows transformed; the rows -u of the
// spectrum are left to be mirrored (mirror_row).
bool FftEngine::Run::half_transform(uint8_t* const* x, double** re, double** im, std::vector<double>& weighted,
                                    std::vector<double>& total) {
    const uint32_t H = N / 2;
    std::vector<uint8_t*> right(N);
    for (uint32_t j = 0; j < N; ++j) right[j] = x[j] + H;
    return transform(
        [&](uint32_t c0, uint32_t c1, double* scratch) {
            e.plan_.columns_of_bytes(x, right.data(), re[0], im[0], N, c0, c1, scratch);
        },
        re, im,
        [&] {
            return team.run(H + 1, dft.cancel, [&](size_t item, unsigned w) {
                const uint32_t u = uint32_t(item), ub = (N - u) % N;
                double* mod = thread_scratch(w);
                if (u == ub)
                    unpair_halves_own_mirror(re[u], im[u], N, mod);
                else
                    unpair_halves(re[u], im[u], re[ub], im[ub], N, mod);
                double ws, ts;
                modulus_sums(mod, N, ws, ts);
                weighted[u] = weighted[ub] = ws;
                total[u] = total[ub] = ts;
            });
        },
        H, H + 1, [&](uint32_t u0, uint32_t u1, unsigned w) { note_peaks(re, im, u0, u1, w); });
}

// Two planes as x + i y, each read from its bytes.
bool FftEngine::Run::plane_pair_transform(uint8_t* const* x, uint8_t* const* y, double** re, double** im,
                                          const std::function<bool()>& between_passes, const RowsDone& after_rows) {
    return transform([&](uint32_t c0, uint32_t c1,
                         double* scratch) { e.plan_.columns_of_bytes(x, y, re[0], im[0], N, c0, c1, scratch); },
                     re, im, between_passes, N, N, after_rows);
}

void FftEngine::Run::note_peaks(double** re, double** im, uint32_t u0, uint32_t u1, unsigned w) {
    double* const peak = peaks.data() + size_t(w) * N;
    double* const energy = energies.data() + size_t(w) * N;
    for (uint32_t u = u0; u < u1; ++u) {
        if (u == 0) {
            // Row 0 apart from the peaks (FirstRowBound), in the energies.
            for (uint32_t v = 0; v < N; ++v) {
                zero_row[v] = re[0][v] * re[0][v] + im[0][v] * im[0][v];
                energy[v] += std::ceil(zero_row[v] / energy_unit) * energy_unit;
            }
        } else {
            note_row_peaks(re[u], im[u], N, energy_unit, peak, energy);
        }
    }
}

void FftEngine::Run::keep_columns(int p) {
    if (!kept_estimates) return;
    kept_estimates->column_zero[p] = column_zero;
    kept_estimates->column_peak[p] = column_peak;
    kept_estimates->column_root[p] = column_root;
}

// Each of the N terms of a column's energy is at most largest^2 (times 1 +
// 4 eps for its roundings, and one unit for rounding up), so the sums are
// below 2 N largest^2 < 2^53 unit: multiples of unit below 2^53 unit, each
// exact in double, in any order and over any split among the workers.
void FftEngine::Run::set_energy_unit(double largest) {
    int exponent;
    std::frexp(2 * double(N) * largest * largest * (1 + 1e-6) + 1e-300, &exponent);  // below 2^exponent
    // A coarser unit keeps the sums exact too; far from the subnormals, so
    // that 1 / unit is finite.
    energy_unit = std::ldexp(1.0, std::max(exponent - 53, -900));
}

// The bounds of FirstRowBound on each column of the pass's planes. For a
// pair P = a + i b, a's (and b's) value F(u, v) = (P(u, v) + conj P(-u,
// -v)) / 2, so |F(u, v)| <= (|P(u, v)| + |P(-u, -v)|) / 2, with u != 0
// where -u != 0: column_peak[v] >= the halved sum of the columns v and -v's
// greatest moduli of P over u != 0, each within `error` of P's; so for row
// 0. For a real plane by half a transform, the rows u <= N / 2 are its own
// and the others mirrors, |F(-u, v)| = |F(u, -v)|: the greater of columns v
// and -v over the rows 0 < u <= N / 2. The maxima of squares are exact;
// their square roots are within 3 eps of the moduli (row_peaks).
void FftEngine::Run::column_peaks(bool pair, double error) {
    const size_t T = largest.size();
    double* const most = peaks.data();  // the first worker's rows: every worker's
    double* const energy = energies.data();
    for (size_t w = 1; w < T; ++w)
        for (uint32_t v = 0; v < N; ++v) {
            most[v] = std::max(most[v], peaks[w * N + v]);
            energy[v] += energies[w * N + v];
        }
    // sqrt(sum_u |F(u, v)|^2): for a pair at most sqrt((E_P(v) + E_P(-v)) / 2)
    // (|a|^2 + |b|^2 = (|P(u, v)|^2 + |P(-u, -v)|^2) / 2 for the pair's two
    // values), for half a transform sqrt(E(v) + E(-v)) (the rows -u mirror
    // the columns -v); and sqrt(E_P) within sqrt(N) error of the computed
    // one's (Minkowski).
    const double spread = std::sqrt(double(N)) * error;
    const double up = 1 + 1e-12;
    for (uint32_t v = 0; v < N; ++v) {
        const uint32_t vb = v ? N - v : 0;
        if (pair) {
            column_zero[v] = (std::sqrt(zero_row[v]) + std::sqrt(zero_row[vb])) * 0.5 * up + error;
            column_peak[v] = (std::sqrt(most[v]) + std::sqrt(most[vb])) * 0.5 * up + error;
        } else {
            column_zero[v] = std::sqrt(zero_row[v]) * up + error;
            column_peak[v] = std::sqrt(std::max(most[v], most[vb])) * up + error;
        }
        const double a = std::sqrt(energy[v]) * up + spread, b = std::sqrt(energy[vb]) * up + spread;
        column_root[v] = std::sqrt((a * a + b * b) * (pair ? 0.5 : 1.0) / double(N)) * up;
    }
    std::fill(peaks.begin(), peaks.end(), 0.0);
    std::fill(energies.begin(), energies.end(), 0.0);
}

// The row sums behind each row's limits, from the column transforms of
// a pair in (re, im), rows u and -u at a time, whose moduli are the same
// (the planes are real): for x + i b (planes = 1) those of x, for a + i b
// (planes = 2) those of both, Y_a = (P + conj Q) / 2 and Y_b = (P - conj
// Q) / 2i, whose moduli row_moduli takes with the parts exchanged.
bool FftEngine::Run::row_sums(double** re, double** im, int planes, std::vector<double>* weighted,
                              std::vector<double>* total) {
    return team.run(N / 2 + 1, dft.cancel, [&](size_t item, unsigned w) {
        const uint32_t u = uint32_t(item), ub = (N - u) % N;
        for (int q = 0; q < planes; ++q) {
            double ws, ts;
            if (q == 0)
                row_moduli(re[u], im[u], re[ub], im[ub], N, thread_scratch(w), ws, ts);
            else
                row_moduli(im[u], re[u], im[ub], re[ub], N, thread_scratch(w), ws, ts);
            weighted[q][u] = weighted[q][ub] = ws;
            total[q][u] = total[q][ub] = ts;
        }
    });
}

// Every row's bound on the u part, from all the rows' totals (ramp_limit).
// Rows u and -u have the same totals and |w_m| = |w_-m|, so their bounds
// are the same sums: each pair once.
bool FftEngine::Run::add_ramp_limits(std::vector<RowLimits>& limits) {
    std::vector<double> total2(2 * size_t(N));
    for (uint32_t k = 0; k < 2 * N; ++k) total2[k] = limits[k % N].total;
    constexpr uint32_t kRows = 32;
    const uint32_t H = N / 2;
    return team.run(H / kRows + 1, dft.cancel, [&](size_t item, unsigned) {
        const uint32_t u0 = uint32_t(item) * kRows, u1 = std::min(H + 1, u0 + kRows);
        for (uint32_t u = u0; u < u1; ++u)
            limits[u].ramp = limits[(N - u) % N].ramp = ramp_limit(e.weights_rev_.get(), total2.data(), N, u);
    });
}
