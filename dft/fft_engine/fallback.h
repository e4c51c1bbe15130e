// The outputs that the bounds leave undecided, computed by the definition
// itself: the same sums in the same order as the per-term kernels, so the
// same bits as the reference engine. A row's column pass values come from
// the exact engine's block products, with a table of just the rows needed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "centred_bands.h"
#include "plane_columns.h"

class WorkerPool;
class ProgressMeter;

struct FallbackJob {
    uint8_t* const* const* planes;         // red, green, blue rows
    const fft_engine::OutputPlane* bytes;  // red, green, blue: the output bytes at their centred places
    const std::vector<uint32_t>* outputs;  // per plane, u * n + v, ascending (below 2^32: kLargestSide)
    uint32_t n;
    double** blue_re;  // blue's values also go here
    double** blue_im;
    double* scratch;  // per thread: fallback_scratch_doubles(n)
    size_t scratch_stride;
    PlaneColumns* columns;  // red, green, blue: surveyed here where not known yet
};

// Rows that a group of undecided outputs shares one sweep over the samples
// (twelve: a noisy picture's few dozen rows a plane in fewer sweeps than
// with eight, 2 % of a whole run at 4096; more would leave a group's table
// and sums no room in the second-level cache).
constexpr uint32_t kFallbackRows = 12;

// Scratch doubles per thread that fallback_by_definition needs.
size_t fallback_scratch_doubles(uint32_t n);
// Heap bytes that fallback_by_definition takes besides, on `threads` threads.
size_t fallback_rows_bytes(uint32_t n, unsigned threads);

// Whether the definition would settle these undecided outputs of a plane
// (ascending, u * n + v) for less than the corrections would spend on them:
// a plane that is mostly black or has few distinct columns costs the
// fallback far less than n^2 a row. About 3 n^2 byte reads on the team;
// false also if stopped.
// `columns`: the plane's survey, made here where needed and kept for the
// fallback.
bool fallback_is_cheaper(const uint8_t* const* plane, uint32_t n, const std::vector<uint32_t>& outputs,
                         PlaneColumns& columns, WorkerPool& team, const std::atomic<bool>* cancel);

// All of a job's outputs on the team; false if stopped.
bool fallback_by_definition(const FallbackJob& job, WorkerPool& team, const std::atomic<bool>* cancel,
                            ProgressMeter& meter);
