// Every way the tests reach inside the programs' code, in one header; none
// of it is in the programs. The fft engine's modes and the record of a run
// come from kelvane_fft_engine_testing, a library only tests link; the
// temporary names from test_hooks.cpp, linked in place of the library's own.
#pragma once

#include <cstdint>

#include "fft_engine_testing.h"

// The random part of the safe writer's temporary names (image/temp_names.h):
// while set, the names come from here, so that a test can plant files at
// them beforehand. Null: random, as in the programs.
extern uint64_t (*next_temp_name)();
