#include "engines.h"

#include "engine_plan.h"
#include "memory_need.h"

namespace {

// Small pictures are done before many threads would have started, or would
// wait for each other at every phase. The fft engine does about N^2 log N
// steps, the others N^3.
uint64_t fft_threads(uint64_t n) { return 1 + n * n / (uint64_t(1) << 14); }  // 5 at 256, 17 at 512
uint64_t cubic_threads(uint64_t n) { return 1 + n * n * n / (uint64_t(1) << 18); }

}  // namespace

constexpr EngineEntry kEngineTable[kEngineCount] = {
    {DftEngine::fft, "fft", "proven FFT: the definition's bytes, fast", &kFftOps, fft_peak_bytes, fft_threads},
    {DftEngine::exact, "exact", "the definition's sums from tables; slower", &kExactOps, exact_peak_bytes,
     cubic_threads},
    {DftEngine::reference, "reference", "the per-term definition; far slower", &kReferenceOps, reference_peak_bytes,
     cubic_threads},
};

// engine_entry indexes the table by the engine's value, and a row left out
// would be all nulls.
constexpr bool table_is_whole() {
    for (size_t i = 0; i < kEngineCount; ++i) {
        const EngineEntry& e = kEngineTable[i];
        if (size_t(e.engine) != i || !e.name || !e.help || !e.ops || !e.peak_bytes || !e.thread_cap) return false;
    }
    return true;
}
static_assert(table_is_whole(), "one row for each DftEngine, in its order");
