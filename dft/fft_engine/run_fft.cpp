// The fft engine's entry from the Dft.
#include "dft.h"
#include "fft_engine.h"
#include "worker_pool.h"

bool Dft::run_fft() {
    WorkerPool& team = workers();
    const uint32_t N = uint32_t(n());
    if (!fft_engine || fft_engine->side() != N || fft_engine->threads() != team.size())
        fft_engine.reset(new FftEngine(N, team.size()));
    if (!fft_engine->run(*this, team)) {
        cancelled = true;
        return false;
    }
    return true;
}

void Dft::FftEngineDeleter::operator()(FftEngine* e) const { delete e; }
