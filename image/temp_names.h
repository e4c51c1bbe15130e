// The random part of the safe writer's temporary names, in a file of its
// own: the tests that plant files at the names to come link their own
// predictable one in its place, and the programs carry no switch for it.
#pragma once

#include <cstdint>

uint64_t temp_name_part();
