#include "fallback.h"

#include <algorithm>
#include <cmath>

#include "definition_kernels.h"
#include "dft.h"
#include "worker_pool.h"

// Wider vectors where the processor has them: lanes are separate values, and
// without FMA every lane's product and sum round as the scalar ones do.
#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void definition_column_row(const uint8_t* const* plane, uint32_t n, const double* cos_u, const double* sin_u,
                           double* re, double* im) {
    for (uint32_t c = 0; c < n; ++c) re[c] = im[c] = +0.0;
    // Each value keeps its own sum with its terms in the kernel's order; the
    // loops run across the values so that they vectorise.
    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t* row = plane[j];
        const double cj = cos_u[j], sj = sin_u[j];
        for (uint32_t c = 0; c < n; ++c) {
            re[c] = re[c] + cj * double(row[c]);
            im[c] = im[c] + sj * double(row[c]);
        }
    }
}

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
    const bool ok = team.run(rows.size(), cancel, [&](size_t item, unsigned w) {
        const uint32_t u = rows[item];
        double* cos_u = job.scratch + job.scratch_stride * w;
        double* sin_u = cos_u + n;
        double* re = sin_u + n;
        double* im = re + n;
        for (uint32_t j = 0; j < n; ++j) {
            const double a = dft_angle(j, u, n);
            cos_u[j] = std::cos(a);
            sin_u[j] = std::sin(-a);
        }
        for (int p = 0; p < 3; ++p) {
            const std::vector<uint32_t>& at = job.outputs[p];
            auto first = std::lower_bound(at.begin(), at.end(), u * n);
            auto last = std::lower_bound(first, at.end(), (u + 1) * n);
            if (first == last) continue;
            definition_column_row(job.planes[p], n, cos_u, sin_u, re, im);
            for (auto i = first; i != last; ++i) {
                const uint32_t v = *i % n;
                double xr, xi;
                complex_kernel_output(re, im, n, v, xr, xi);
                job.mags[p][u][v] = definition_magnitude(xr, xi, n);
                if (p == 2) {
                    job.blue_re[u][v] = xr;
                    job.blue_im[u][v] = xi;
                }
            }
            meter.add(double(last - first));
        }
    });
    if (ok) meter.finish();
    return ok;
}
