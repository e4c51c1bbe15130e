// The planes' sums (plane_sums.h).
#include "plane_sums.h"

#include <algorithm>
#include <cmath>

#include "row_loops.h"
#include "worker_pool.h"

namespace fft_engine {

PlaneSums::PlaneSums(const uint8_t* const* x, uint32_t n, uint32_t first, uint32_t end, double* rowsum) {
    for (uint32_t j = first; j < end; ++j) {
        long double r[5];
        row_sums_of(x[j], n, r);
        rowsum[j] = double(r[0]);
        const long double s0 = r[0], s1 = r[1], s2 = r[2], q0 = r[3], q2 = r[4];
        const long double J = j, JJ = J * J;
        total += s0;
        j1 += J * s0;
        c1 += s1;
        j2 += JJ * s0;
        c2 += s2;
        jc += J * s1;
        sq += q0;
        j2sq += JJ * q0;
        c2sq += q2;
        // The row again, in the cache: its distances from its mean.
        spread += (long double)(n - j) * (long double)row_spread(x[j], n, row_mean(uint64_t(r[0]), n));
    }
}

void PlaneSums::finish(const double* rowsum, uint32_t n) {
    mean = std::round(double(total) / (double(n) * n));
    deviation = 0;
    for (uint32_t j = 0; j < n; ++j) deviation += std::fabs(double(row_mean(uint64_t(rowsum[j]), n)) - mean);
}

bool sum_planes(uint8_t* const* const* x, uint32_t n, WorkerPool& team, const std::atomic<bool>* cancel,
                PlaneSums sums[3], std::vector<double> rowsums[3],
                const std::function<void(uint32_t j0, uint32_t j1)>& make_rows) {
    constexpr uint32_t kBand = 64;
    const size_t bands = (n + kBand - 1) / kBand;
    std::vector<PlaneSums> part(3 * bands);  // plane p's band b at p * bands + b
    for (int p = 0; p < 3; ++p) rowsums[p].assign(n, 0.0);
    if (!team.run(bands, cancel, [&](size_t b, unsigned) {
            const uint32_t j0 = uint32_t(b) * kBand, j1 = std::min(n, j0 + kBand);
            if (make_rows) make_rows(j0, j1);
            for (size_t p = 0; p < 3; ++p) part[p * bands + b] = PlaneSums(x[p], n, j0, j1, rowsums[p].data());
        }))
        return false;
    for (int p = 0; p < 3; ++p) sums[p] = PlaneSums();
    for (size_t i = 0; i < part.size(); ++i) sums[i / bands].add(part[i]);
    for (int p = 0; p < 3; ++p) sums[p].finish(rowsums[p].data(), n);
    return true;
}

}  // namespace fft_engine
