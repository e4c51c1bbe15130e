// Whether a transform fits the memory that this process may use, asked
// before anything large is allocated or decoded.
#pragma once

#include <cstdint>
#include <string>

#include "exit_status.h"

// True when a transform of an n x n picture, with `other_bytes` held besides
// it (the file, the decoded picture, the views), fits the least of the
// machine's memory and the process's limits (memory_limits.h); otherwise
// false and *refusal says why, in one line.
// What that check counts: the cheapest engine's peak and the other bytes.
uint64_t transform_need_bytes(uint64_t n, uint64_t other_bytes);
bool transform_fits_memory(uint64_t n, uint64_t other_bytes, std::string* refusal);
