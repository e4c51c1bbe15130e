// The layer's declarations next to the platform's: the value of every
// constant of platform/win32_types.h and the size and field offsets of its
// records, once compiled against the layer's headers and once against the
// system's (two files, as the two cannot meet in one).
#pragma once

#include <vector>

struct Declared {
    const char* name;
    long long value;
};

std::vector<Declared> layer_constants();     // layer_declarations.cpp
std::vector<Declared> platform_constants();  // platform_declarations.cpp
std::vector<Declared> layer_records();
std::vector<Declared> platform_records();
