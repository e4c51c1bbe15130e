// What the tests switch inside the programs' code, and only the tests: each
// hook is an object file of theirs linked in place of the library's own.
#pragma once

#include <cstdint>

// The random part of the safe writer's temporary names (image/temp_names.h):
// while set, the names come from here, so that a test can plant files at
// them beforehand. Null: random, as in the programs.
extern uint64_t (*next_temp_name)();
