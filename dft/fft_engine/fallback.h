// The outputs that the bounds leave undecided, computed by the definition
// itself: the same sums in the same order as the per-term kernels, so the
// same bits as the reference engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class WorkerPool;
class ProgressMeter;

struct FallbackJob {
    uint8_t* const* const* planes;          // red, green, blue rows
    int** const* mags;                      // mag_r, mag_g, mag_b
    const std::vector<uint32_t>* outputs;   // per plane, u * n + v, ascending
    uint32_t n;
    double** blue_re;                       // blue's values also go here
    double** blue_im;
    double* scratch;                        // per thread: at least 4 n doubles
    size_t scratch_stride;
};

// Row u of a plane's column pass, as the real-input kernel computes it:
// re[c] = sum_j cos(a(j, u)) x[j][c], im[c] = sum_j sin(-a(j, u)) x[j][c],
// j ascending from +0.0. cos_u and sin_u: cos(a(j, u)) and sin(-a(j, u)).
void definition_column_row(const uint8_t* const* plane, uint32_t n, const double* cos_u, const double* sin_u,
                           double* re, double* im);

// mag = floor(floor(sqrt(re^2 + im^2)) / n), the definition's last steps.
int definition_magnitude(double re, double im, uint32_t n);

// All of a job's outputs on the team; false if stopped.
bool fallback_by_definition(const FallbackJob& job, WorkerPool& team, const std::atomic<bool>* cancel,
                            ProgressMeter& meter);
