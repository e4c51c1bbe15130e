/*
 * Starts the thread team and builds engine set-ups on first use; sizing a set-up by the team
 * starts the threads too.
 */
#include "engine_plan.h"

#include "engines.h"
#include "exact/exact_engine.h"
#include "fft_engine/fft_engine.h"
#include "worker_pool.h"

namespace {

// The threads asked for, within the engine's cap for the side.
unsigned useful_threads(DftEngine engine, uint32_t n, unsigned requested) {
    const uint64_t cap = engine_entry(engine).thread_cap(n);
    // The cast loses nothing, as cap <= requested there: fft at side 256 caps at 5, so 16 becomes
    // 5.
    return requested < cap ? requested : unsigned(cap);
}

}  // namespace

EnginePlan::EnginePlan(DftEngine e, uint32_t side, unsigned setting)
    : engine(e), n(side), threads_setting(setting), ops(*engine_entry(e).ops) {}

// Defined where the held types are complete, as unique_ptr's deletion requires.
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
