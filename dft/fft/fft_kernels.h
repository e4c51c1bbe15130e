// The plan's tables and the vectorised strip transforms that run on them. A strip is W
// neighbouring sequences; its rows (W real parts, then W imaginary parts elsewhere) are
// copied into contiguous scratch, transformed there while they stay in cache, and copied
// back. The vector lanes run across the sequences only, so every vector width computes
// the same operations on every sequence and gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fft {

// One pass of the in-place mixed-radix transform: radix r over blocks of r*m rows; the
// butterfly of block b, offset k < m reads and writes rows b*r*m + j*m + k, j < r, after
// multiplying row j by w^(j*k), w = exp(-2*pi*i/(r*m)). tw holds, for each k, the r - 1
// twiddles j = 1..r-1 as (re, im) pairs.
struct Pass {
    uint32_t radix;
    uint32_t m;
    const double* tw;
};

// A mixed-radix transform of n rows: input row perm[p] goes to scratch row p (the
// digit reversal of the factorisation), then the passes run in order; place is the
// inverse of perm.
struct RadixTables {
    uint32_t n = 0;
    std::vector<uint32_t> perm, place;
    std::vector<Pass> passes;
    std::vector<double> twiddles;
};

// Bluestein's transform of n rows through a mixed-radix transform of m >= 2n - 1 rows:
// y_k = conj(b_k) * (a (*) c)_k with b_t = exp(i*pi*t^2/n), a_t = x_t * conj(b_t) and the
// circular convolution (*) with the chirp c done as inverse(inner(a) * C) ; spectrum holds
// C / m, chirp holds b_t, both as (re, im) pairs.
struct BluesteinTables {
    uint32_t n = 0;
    RadixTables inner;
    std::vector<double> chirp;     // 2n doubles
    std::vector<double> spectrum;  // 2m doubles
};

struct StripArgs {
    double* re;
    double* im;
    size_t stride;
    bool rows;       // element t of sequence s at s * stride + t, not t * stride + s
    size_t first;    // the strip's first sequence
    unsigned count;  // sequences in the strip, at most the set's width
    double* work;
    // Column layout only: when set, the input comes from these rows of 8-bit samples
    // instead of re and im, as re = bytes[t][s], im = bytes_im[t][s] (re and im take the
    // output as always).
    const uint8_t* const* bytes = nullptr;
    const uint8_t* const* bytes_im = nullptr;
};

// Strip transforms of one width.
struct StripKernels {
    unsigned width;  // sequences per strip
    void (*radix)(const RadixTables&, const StripArgs&);
    void (*bluestein)(const BluesteinTables&, const StripArgs&);
};

// One instruction set's strip transforms in three widths, widest first. Wide strips serve
// the column layout best (more of each far-apart row at a time), narrow ones the row
// layout (fewer streams at once); a range's last sequences take the widest strip they
// fill. Every width gives the same bits.
struct KernelSet {
    const char* name;
    StripKernels strips[3];                        // 16, 8 and 4 sequences (8 where a vector holds 8)
    unsigned widest_for_columns, widest_for_rows;  // indices into strips
};

// Scratch doubles of one strip.
inline size_t radix_work(const RadixTables& t, unsigned width) { return 2 * size_t(t.n) * width; }
inline size_t bluestein_work(const BluesteinTables& t, unsigned width) { return 4 * size_t(t.inner.n) * width; }

// The widest set that this processor runs, and the baseline (SSE2 on x86-64).
const KernelSet& best_kernels();
extern const KernelSet kBaselineFft;
#if defined(KELVANE_HAVE_AVX2)
extern const KernelSet kAvx2Fft;
#endif
#if defined(KELVANE_HAVE_AVX512)
extern const KernelSet kAvx512Fft;
#endif

}  // namespace fft
