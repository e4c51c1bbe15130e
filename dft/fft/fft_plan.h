// Batched complex FFTs of any length, with a rigorous bound on their rounding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fft {

// Forward DFT of n points, y_k = sum_t x_t * exp(-2*pi*i*t*k/n), for many sequences at once.
// Made once per n (twiddles, factorisation, Bluestein chirp); const and thread-safe afterwards.
// The results depend only on n and the input: not on the vector set, the layout, the stride
// or how the sequences are split into calls, and the tables are the same bits on every
// platform with an x87 long double (Linux and Windows on x86-64), so the outputs are too.
class Plan {
public:
    explicit Plan(uint32_t n);  // any n >= 1 (up to kMaxSize; std::invalid_argument otherwise)
    static constexpr uint32_t kMaxSize = uint32_t(1) << 27;
    uint32_t size() const;
    // In place over the sequences [first, last) of an n-row block in split format: element t of
    // sequence s is re[t*stride + s], im[t*stride + s]. Vectorised across the sequences (s), never
    // inside one. scratch: at least scratch_doubles(last - first) doubles, owned by the calling thread.
    void columns(double* re, double* im, size_t stride, size_t first, size_t last, double* scratch) const;
    // Scratch doubles of a call over at most `count` sequences, with any vector set.
    size_t scratch_doubles(size_t count) const;
    // Enough for a call over any number of sequences, for a side n without making its plan
    // (no tables); the same as scratch_doubles(strip_width()).
    static size_t scratch_doubles_for(uint32_t n);
    static unsigned strip_width_for_columns();
    // columns() of the n-row input re = x[t][s], im = y[t][s] of 8-bit samples, read from
    // the rows x and y as the strips need them instead of from re and im, which take the
    // output: the same bits as writing that input into re and im first, without the pass.
    void columns_of_bytes(const uint8_t* const* x, const uint8_t* const* y, double* re, double* im, size_t stride,
                          size_t first, size_t last, double* scratch) const;
    // Sequences a strip transforms at once (a multiple of the row layout's strip): threads
    // that share a block do best with ranges whose ends are multiples of it.
    unsigned strip_width() const;
    // The same over the sequences [first, last) laid out as rows: element t of sequence s
    // is re[s*stride + t], im[s*stride + t]. The same bits as columns() on the transpose, so
    // a 2-D transform needs no transpose: columns() over all columns, then rows() over all
    // rows. Same scratch and error bound.
    void rows(double* re, double* im, size_t stride, size_t first, size_t last, double* scratch) const;
    // A rigorous norm-wise bound in IEEE double with round-to-nearest: for every sequence,
    // ||y_hat - y||_2 <= error_factor() * ||x||_2, y the exact DFT of the (exact) input x.
    // It assumes no overflow and no underflow in the transform (derivation: fft_bound.cpp).
    // For an n x n block by columns() then rows() with e = error_factor(), the computed
    // 2-D transform Y_hat of X has ||Y_hat - Y||_F <= e (2 sqrt(n) + e) ||X||_F: the
    // columns' errors E (||E||_F <= e ||X||_F) grow by the exact row transforms' sqrt(n),
    // and the rows add at most e times the norm of their input, (sqrt(n) + e) ||X||_F.
    double error_factor() const;

    // What the plan chose, for benchmarks and tests: "mixed radix" or "Bluestein", the
    // factors in the order the passes run, and the vector set ("baseline", "avx2" or "avx512").
    const char* method() const;
    const char* kernels() const;
    // The vector sets this processor runs, the baseline first and the plan's own last, and
    // the same transforms with set k of them, whatever the plan chose: every set gives the
    // same bits, and the tests check that.
    static int vector_sets();
    void columns_with_set(int k, double* re, double* im, size_t stride, size_t first, size_t last,
                          double* scratch) const;
    void rows_with_set(int k, double* re, double* im, size_t stride, size_t first, size_t last, double* scratch) const;

    ~Plan();
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

private:
    struct Impl;
    Impl* impl;
};

}  // namespace fft
