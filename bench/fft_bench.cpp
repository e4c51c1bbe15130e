// fft-bench: the batched FFT against FFTW on an N x N complex block, one thread. Ours:
// the columns (also with the baseline vector set, the only one of the Windows build),
// then the rows, a 2-D transform (also with a transpose and the columns again in place
// of the rows). FFTW: its 2-D complex transform of the same data and its 2-D real-input
// transform of the real parts, both with FFTW_MEASURE plans made before timing. FFTW is
// linked into this program only.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fft_buffer.h"
#include "fft_plan.h"

namespace {

// One thing to time: an (untimed) set-up, then the timed run.
struct Case {
    std::function<void()> setup, run;
    double best = 1e300;
};

// The cases in rounds, each round running every case once, so that all of them see the
// same moments of a machine shared with other work; each case's best run counts.
void time_in_rounds(std::vector<Case>& cases) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 3 || (round < 15 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3));
         ++round) {
        for (Case& c : cases) {
            c.setup();
            const auto t0 = std::chrono::steady_clock::now();
            c.run();
            c.best = std::min(c.best,
                              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
}

// dst[c][r] = src[r][c] over n x n, in tiles that stay in the first-level cache.
void transpose(const double* src, double* dst, size_t n) {
    constexpr size_t kTile = 32;
    for (size_t r0 = 0; r0 < n; r0 += kTile) {
        for (size_t c0 = 0; c0 < n; c0 += kTile) {
            const size_t r1 = std::min(n, r0 + kTile), c1 = std::min(n, c0 + kTile);
            for (size_t r = r0; r < r1; ++r) {
                for (size_t c = c0; c < c1; ++c) dst[c * n + r] = src[r * n + c];
            }
        }
    }
}

struct Row {
    uint32_t n;
    std::string method;
    double columns, baseline, ours, transposed, fftw_c2c, fftw_r2c;
    double worst;  // largest |ours - FFTW| / largest |Y|
};

Row measure(uint32_t n) {
    Row row{};
    row.n = n;
    const size_t nn = size_t(n) * n;
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> sample(0.0, 255.0);
    std::vector<double> x_re(nn), x_im(nn);
    for (size_t i = 0; i < nn; ++i) x_re[i] = sample(rng), x_im[i] = sample(rng);

    const fft::Plan plan(n);
    row.method = plan.method();
    // All blocks in the same kind of memory (fft::Buffer: huge pages where granted).
    fft::Buffer re(nn), im(nn), tre(nn), tim(nn), scratch(plan.scratch_doubles(n));
    auto setup = [&] {
        std::memcpy(re.data(), x_re.data(), nn * sizeof(double));
        std::memcpy(im.data(), x_im.data(), nn * sizeof(double));
    };
    fft::Buffer in_buffer(2 * nn), out_buffer(2 * nn), real_buffer(nn);
    fftw_complex* in = reinterpret_cast<fftw_complex*>(in_buffer.data());
    fftw_complex* out = reinterpret_cast<fftw_complex*>(out_buffer.data());
    double* real_in = real_buffer.data();
    fftw_plan c2c = fftw_plan_dft_2d(int(n), int(n), in, out, FFTW_FORWARD, FFTW_MEASURE);
    fftw_plan r2c = fftw_plan_dft_r2c_2d(int(n), int(n), real_in, out, FFTW_MEASURE);
    auto fill = [&] {
        for (size_t i = 0; i < nn; ++i) in[i][0] = x_re[i], in[i][1] = x_im[i];
    };

    std::vector<Case> cases = {
        {setup, [&] { plan.columns(re.data(), im.data(), n, 0, n, scratch.data()); }},
        {setup, [&] { plan.columns_with_set(0, re.data(), im.data(), n, 0, n, scratch.data()); }},
        {setup,
         [&] {
             plan.columns(re.data(), im.data(), n, 0, n, scratch.data());
             plan.rows(re.data(), im.data(), n, 0, n, scratch.data());
         }},
        {setup,
         [&] {
             plan.columns(re.data(), im.data(), n, 0, n, scratch.data());
             transpose(re.data(), tre.data(), n);
             transpose(im.data(), tim.data(), n);
             plan.columns(tre.data(), tim.data(), n, 0, n, scratch.data());
         }},
        {fill, [&] { fftw_execute(c2c); }},
        {[&] { std::memcpy(real_in, x_re.data(), nn * sizeof(double)); }, [&] { fftw_execute(r2c); }},
    };
    time_in_rounds(cases);
    row.columns = cases[0].best, row.baseline = cases[1].best, row.ours = cases[2].best;
    row.transposed = cases[3].best, row.fftw_c2c = cases[4].best, row.fftw_r2c = cases[5].best;

    setup();
    plan.columns(re.data(), im.data(), n, 0, n, scratch.data());
    plan.rows(re.data(), im.data(), n, 0, n, scratch.data());
    // Agreement: the two 2-D transforms differ by little.
    fill();
    fftw_execute(c2c);
    double diff = 0, norm = 0;
    for (size_t r = 0; r < n; ++r) {
        for (size_t c = 0; c < n; ++c) {
            const double dr = re[r * n + c] - out[r * n + c][0], di = im[r * n + c] - out[r * n + c][1];
            diff = std::max(diff, std::sqrt(dr * dr + di * di));
            norm = std::max(norm, std::hypot(out[r * n + c][0], out[r * n + c][1]));
        }
    }
    row.worst = diff / norm;
    fftw_destroy_plan(c2c);
    fftw_destroy_plan(r2c);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint32_t> sizes = {256, 512, 1024, 2048, 4096, 526, 1018};
    if (argc > 1) {
        sizes.clear();
        for (char* p = argv[1]; *p;) {
            sizes.push_back(uint32_t(std::strtoul(p, &p, 10)));
            if (*p == ',') ++p;
        }
    }
    {
        const fft::Plan probe(8);
        std::printf(
            "fft-bench: one thread, vector set %s; times in ms (best of 3 to 15 rounds, each round running every "
            "column once)\n\n",
            probe.kernels());
    }
    std::printf(
        "| N | method | columns | columns, baseline set | ours 2-D | with transpose | FFTW c2c 2-D | ours / FFTW c2c | "
        "FFTW r2c 2-D | max diff / max |Y| |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (uint32_t n : sizes) {
        const Row r = measure(n);
        std::printf("| %u | %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.1e |\n", r.n, r.method.c_str(),
                    r.columns, r.baseline, r.ours, r.transposed, r.fftw_c2c, r.ours / r.fftw_c2c, r.fftw_r2c, r.worst);
        std::fflush(stdout);
    }
    return 0;
}
