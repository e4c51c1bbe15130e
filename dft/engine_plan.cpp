#include "engine_plan.h"

#include "exact/exact_engine.h"
#include "fft_engine/fft_engine.h"
#include "worker_pool.h"

namespace {

const EngineOps& ops_of(DftEngine engine) {
    switch (engine) {
        case DftEngine::reference: return kReferenceOps;
        case DftEngine::exact: return kExactOps;
        case DftEngine::fft: break;
    }
    return kFftOps;
}

// Threads worth starting for a picture of side n: small pictures are done
// before many threads would have started, or would wait for each other at
// every phase. The fft engine does about N^2 log N steps, the others N^3.
unsigned useful_threads(DftEngine engine, uint32_t n, unsigned requested) {
    const uint64_t N = n;
    const uint64_t cap = engine == DftEngine::fft ? 1 + N * N / (uint64_t(1) << 14)  // 5 at 256, 17 at 512
                                                  : 1 + N * N * N / (uint64_t(1) << 18);
    return requested < cap ? requested : unsigned(cap);
}

}  // namespace

EnginePlan::EnginePlan(DftEngine e, uint32_t side, unsigned setting)
    : engine(e), n(side), threads_setting(setting), ops(ops_of(e)) {}

EnginePlan::~EnginePlan() = default;

WorkerPool& EnginePlan::team() {
    if (!team_) team_.reset(new WorkerPool(useful_threads(engine, n, resolve_threads(threads_setting))));
    return *team_;
}

ExactEngine& EnginePlan::exact() {
    if (!exact_) exact_.reset(new ExactEngine(n, team().size()));
    return *exact_;
}

FftEngine& EnginePlan::fft() {
    if (!fft_) fft_.reset(new FftEngine(n, team().size()));
    return *fft_;
}
