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
    int** const* mags;                      // mag_r, mag_g, mag_b, at the centred places
    const std::vector<uint32_t>* outputs;   // per plane, u * n + v, ascending
    uint32_t n;
    double** blue_re;                       // blue's values also go here
    double** blue_im;
    double* scratch;                        // per thread: fallback_scratch_doubles(n)
    size_t scratch_stride;
};

// Rows that a group of undecided outputs shares one sweep over the samples.
constexpr uint32_t kFallbackRows = 8;

// Rows u_r (r < count <= kFallbackRows) of a plane's column pass, as the
// real-input kernel computes them: re[r][c] = sum_j cos(a(j, u_r)) x[j][c],
// im[r][c] = sum_j sin(-a(j, u_r)) x[j][c], j ascending from +0.0, with
// cos_u[r][j] = cos(a(j, u_r)) and sin_u[r][j] = sin(-a(j, u_r)); samples:
// n doubles of scratch.
void definition_column_rows(const uint8_t* const* plane, uint32_t n, uint32_t count, const double* const* cos_u,
                            const double* const* sin_u, double* const* re, double* const* im, double* samples);

// Scratch doubles per thread that fallback_by_definition needs.
size_t fallback_scratch_doubles(uint32_t n);

// mag = floor(floor(sqrt(re^2 + im^2)) / n), the definition's last steps.
int definition_magnitude(double re, double im, uint32_t n);

// All of a job's outputs on the team; false if stopped.
bool fallback_by_definition(const FallbackJob& job, WorkerPool& team, const std::atomic<bool>* cancel,
                            ProgressMeter& meter);
