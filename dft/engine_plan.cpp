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
// before many threads would have started.
unsigned useful_threads(uint32_t n, unsigned requested) {
    const uint64_t terms = uint64_t(n) * n * n;  // of one exact pass over one plane
    const uint64_t cap = 1 + terms / (uint64_t(1) << 18);
    return requested < cap ? requested : unsigned(cap);
}

}  // namespace

EnginePlan::EnginePlan(DftEngine e, uint32_t side, unsigned setting)
    : engine(e), n(side), threads_setting(setting), ops(ops_of(e)) {}

EnginePlan::~EnginePlan() = default;

WorkerPool& EnginePlan::team() {
    if (!team_) team_.reset(new WorkerPool(useful_threads(n, resolve_threads(threads_setting))));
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
