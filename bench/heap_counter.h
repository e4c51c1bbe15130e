// Live and peak bytes of the program's heap, counted by the replacement
// operator new and delete of heap_counter.cpp (linked into the benchmark
// only). Every thread's allocations count.
#pragma once

#include <cstddef>

size_t heap_live_bytes();
size_t heap_peak_bytes();
// Starts a new peak at the bytes live now.
void heap_reset_peak();
