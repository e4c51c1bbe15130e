// What a transform needs of memory, known before it allocates: the peak of
// each engine for a side, and the refusal that the engine reports when that
// exceeds what the process may use (memory_limits.h).
#pragma once

#include <cstdint>
#include <string>

#include "dft.h"
#include "memory_limits.h"

// Upper bound of the heap that one transform of an n x n picture holds at its
// peak with this engine, the picture read by bmpfile included. `threads` is
// the setting of Dft::threads (0: every core).
uint64_t dft_peak_bytes(int n, DftEngine engine, unsigned threads);

// The least of dft_peak_bytes over every engine: what any transform of the
// side needs, before the engine is chosen.
uint64_t dft_least_peak_bytes(int n, unsigned threads);

// Each engine's peak as dft_peak_bytes gives it, for the engine table
// (engines.h), which is where dft_peak_bytes finds them.
uint64_t reference_peak_bytes(uint64_t n, unsigned threads);
uint64_t exact_peak_bytes(uint64_t n, unsigned threads);
uint64_t fft_peak_bytes(uint64_t n, unsigned threads);

// "Not enough memory: a W x H picture needs X GB, this machine has Y GB\n",
// or "..., this process may use Y GB (its address-space limit)\n" ("an"
// where W is read out beginning with a vowel: an 8 x 8, an 18000 x 18000);
// the square's of side n, and any other shape's.
std::string not_enough_memory_text(int n, uint64_t need, MemoryLimit have);
std::string not_enough_memory_text(uint64_t width, uint64_t height, uint64_t need, MemoryLimit have);

// The refusal for a transform that needs `need` bytes, or "" when it fits
// (or when no memory figure can be told: then nothing is guessed).
std::string memory_refusal(int n, uint64_t need);
