// The sums of a picture's planes that the bounds are made of (error_bounds.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "error_bounds.h"

class WorkerPool;

namespace fft_engine {

// Integer sums of one plane: exact per row in 64 bits, then summed in long
// double (exact to 2^64 where it has a 64-bit mantissa) and rounded up on the
// way to double by far more than N roundings of a double could lose.
struct PlaneSums {
    long double total = 0, j1 = 0, c1 = 0, j2 = 0, c2 = 0, jc = 0;
    long double sq = 0, j2sq = 0, c2sq = 0;  // sum x^2, sum j^2 x^2, sum c^2 x^2
    long double spread = 0;                  // PlaneMoments::spread
    double mean = 0, deviation = 0;          // PlaneMoments::mean, deviation (finish)

    PlaneSums() = default;
    // Rows [first, end) of the plane; each row's sum of samples also into
    // rowsum[j] (exact: below 2^24 for any side up to 2^16).
    PlaneSums(const uint8_t* const* x, uint32_t n, uint32_t first, uint32_t end, double* rowsum);
    void add(const PlaneSums& o) {
        total += o.total;
        j1 += o.j1;
        c1 += o.c1;
        j2 += o.j2;
        c2 += o.c2;
        jc += o.jc;
        sq += o.sq;
        j2sq += o.j2sq;
        c2sq += o.c2sq;
        spread += o.spread;
    }
    // Row j's mean, from its sum, rounded to an integer: the one the spread
    // is taken about, and the deviation.
    static uint32_t row_mean(uint64_t sum, uint32_t n) { return uint32_t((sum + n / 2) / n); }
    // Once every row is in: the plane's mean and the rows' means' deviation
    // from it (exact integers), from the rows' sums.
    void finish(const double* rowsum, uint32_t n);
    static double up(long double v) { return double(v) * (1 + 1e-9); }
    PlaneMoments moments() const {
        return {up(total), up(j1), up(c1), up(j2), up(c2), up(jc), up(spread), mean, deviation};
    }
};

// The three planes' sums and every row's sum of samples (rowsums[p][j]), in
// bands of rows on the team, added in band order so that any thread count
// gives the same sums: 5 N^2 steps a plane. make_rows(j0, j1), where given,
// first makes a band's rows of the three planes, which are then summed in
// the cache. false if stopped.
bool sum_planes(uint8_t* const* const* x, uint32_t n, WorkerPool& team, const std::atomic<bool>* cancel,
                PlaneSums sums[3], std::vector<double> rowsums[3],
                const std::function<void(uint32_t j0, uint32_t j1)>& make_rows = nullptr);

}  // namespace fft_engine
