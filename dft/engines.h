// Every engine in one table: its name and help line on the command line,
// its operations (engine_plan.h), its peak memory (memory_need.h) and the
// threads worth starting for it. The command line, the memory check and the
// plan all read it; an engine is added here and nowhere else among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dft.h"

struct EngineOps;

struct EngineEntry {
    DftEngine engine;
    const char* name;  // as --engine takes it
    const char* help;  // kelvane-dft --help's line for it
    const EngineOps* ops;
    // Upper bound of the heap that one transform of an n x n picture holds
    // at its peak, the picture included; threads as Dft::threads (0: every core).
    uint64_t (*peak_bytes)(uint64_t n, unsigned threads);
    // The threads worth starting for a picture of side n.
    uint64_t (*thread_cap)(uint64_t n);
};

constexpr size_t kEngineCount = 3;
// In DftEngine's order; the first is the default.
extern const EngineEntry kEngineTable[kEngineCount];

inline const EngineEntry& engine_entry(DftEngine engine) { return kEngineTable[size_t(engine)]; }
