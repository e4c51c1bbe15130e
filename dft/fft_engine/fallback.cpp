#include "fallback.h"

#include <algorithm>
#include <cmath>

#include "centring.h"
#include "definition_kernels.h"
#include "dft.h"
#include "worker_pool.h"

// Wider vectors where the processor has them: lanes are separate values, and
// without FMA every lane's product and sum round as the scalar ones do.
#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void definition_column_rows(const uint8_t* const* plane, uint32_t n, uint32_t count, const double* const* cos_u,
                            const double* const* sin_u, double* const* re, double* const* im, double* samples) {
    for (uint32_t r = 0; r < count; ++r)
        for (uint32_t c = 0; c < n; ++c) re[r][c] = im[r][c] = +0.0;
    // Each value keeps its own sum with its terms in the kernel's order; the
    // loops run across the values so that they vectorise, and each row of
    // samples, read once, serves every row of outputs.
    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t* row = plane[j];
        for (uint32_t c = 0; c < n; ++c) samples[c] = double(row[c]);
        for (uint32_t r = 0; r < count; ++r) {
            const double cj = cos_u[r][j], sj = sin_u[r][j];
            double* __restrict sr = re[r];
            double* __restrict si = im[r];
            for (uint32_t c = 0; c < n; ++c) {
                sr[c] = sr[c] + cj * samples[c];
                si[c] = si[c] + sj * samples[c];
            }
        }
    }
}

size_t fallback_scratch_doubles(uint32_t n) { return (4 * size_t(kFallbackRows) + 1) * n; }

int definition_magnitude(double re, double im, uint32_t n) {
    const double s = re * re + im * im;
    return int(uint64_t(std::sqrt(s)) / uint64_t(n));
}

bool fallback_by_definition(const FallbackJob& job, WorkerPool& team, const std::atomic<bool>* cancel,
                            ProgressMeter& meter) {
    const uint32_t n = job.n;
    // The rows that hold any undecided output, of any plane.
    std::vector<uint32_t> rows;
    for (int p = 0; p < 3; ++p)
        for (uint32_t i : job.outputs[p]) rows.push_back(i / n);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Rows in groups that share a sweep over the samples, small enough that
    // every thread gets a group or two.
    const size_t group = std::clamp<size_t>(rows.size() / (2 * size_t(team.size())), 1, kFallbackRows);
    const size_t groups = (rows.size() + group - 1) / group;
    const bool ok = team.run(groups, cancel, [&](size_t item, unsigned w) {
        const size_t first = item * group, count = std::min(group, rows.size() - first);
        double* base = job.scratch + job.scratch_stride * w;
        double *cos_u[kFallbackRows], *sin_u[kFallbackRows], *re[kFallbackRows], *im[kFallbackRows];
        for (size_t r = 0; r < count; ++r) {
            cos_u[r] = base + (4 * r) * n;
            sin_u[r] = cos_u[r] + n;
            re[r] = sin_u[r] + n;
            im[r] = re[r] + n;
            const uint32_t u = rows[first + r];
            for (uint32_t j = 0; j < n; ++j) {
                const double a = dft_angle(j, u, n);
                cos_u[r][j] = std::cos(a);
                sin_u[r][j] = std::sin(-a);
            }
        }
        double* samples = base + 4 * size_t(kFallbackRows) * n;
        for (int p = 0; p < 3; ++p) {
            // The group's rows where this plane has undecided outputs.
            const std::vector<uint32_t>& at = job.outputs[p];
            const double *pc[kFallbackRows], *ps[kFallbackRows];
            double *pr[kFallbackRows], *pi[kFallbackRows];
            uint32_t which[kFallbackRows];
            uint32_t used = 0;
            for (size_t r = 0; r < count; ++r) {
                const uint32_t u = rows[first + r];
                auto i = std::lower_bound(at.begin(), at.end(), u * n);
                if (i == at.end() || *i >= (u + 1) * n) continue;
                pc[used] = cos_u[r];
                ps[used] = sin_u[r];
                pr[used] = re[r];
                pi[used] = im[r];
                which[used++] = u;
            }
            if (!used) continue;
            definition_column_rows(job.planes[p], n, used, pc, ps, pr, pi, samples);
            for (uint32_t r = 0; r < used; ++r) {
                const uint32_t u = which[r];
                auto i = std::lower_bound(at.begin(), at.end(), u * n);
                size_t done = 0;
                for (; i != at.end() && *i < (u + 1) * n; ++i, ++done) {
                    const uint32_t v = *i % n;
                    double xr, xi;
                    complex_kernel_output(pr[r], pi[r], n, v, xr, xi);
                    const int mag = definition_magnitude(xr, xi, n);
                    int to_row[3], to_col[3];
                    const int places = centred_places(int(u), int(v), int(n), to_row, to_col);
                    for (int k = 0; k < places; ++k) job.mags[p][to_row[k]][to_col[k]] = mag;
                    if (p == 2) {
                        job.blue_re[u][v] = xr;
                        job.blue_im[u][v] = xi;
                    }
                }
                meter.add(double(done));
            }
        }
    });
    if (ok) meter.finish();
    return ok;
}
