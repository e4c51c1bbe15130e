#include "memory_need.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "block_kernels.h"
#include "bmpfile.h"
#include "engines.h"
#include "fft_engine.h"
#include "matrix.h"
#include "safe_file.h"
#include "worker_pool.h"

namespace {

// A heap block as the C library gives it: small ones carry a header and are
// rounded to 16 bytes; large ones are whole pages of their own.
uint64_t block(uint64_t bytes) {
    if (bytes >= (uint64_t(1) << 17)) return (bytes + 16 + 4095) / 4096 * 4096;
    return (bytes + 16 + 15) / 16 * 16;
}

// A row-table matrix: its table of row pointers and its rows.
uint64_t matrix(uint64_t rows, uint64_t cols, uint64_t element) {
    return block(rows * sizeof(void*)) + rows * block(cols * element);
}

// A block matrix (matrix.h): its table, one slot longer, and its block.
uint64_t block_matrix(uint64_t rows, uint64_t cols, uint64_t element) {
    const uint64_t bytes = rows * cols * element;
    const uint64_t mapped = bytes <= SIZE_MAX ? mapped_length(size_t(bytes)) : 0;
    return block((rows + 1) * sizeof(void*)) + (mapped ? mapped : block(bytes));
}

// What bmpfile::read holds: the packed input and output pixels, and the
// three planes of bytes in one block with a table of row pointers each.
uint64_t picture_bytes(uint64_t n) { return 2 * block(3 * n * n) + 3 * block(n * sizeof(void*)); }

// What every engine holds from the constructor to the end of the row pass:
// the picture, kern_out, spec_re and spec_im, the three column spectra.
uint64_t lasting_bytes(uint64_t n) {
    return picture_bytes(n) + block(16 * n) + 2 * block_matrix(n, n, 8) + 3 * matrix(n, n, 16);
}

// The row pass's own storage: its row buffers (three of re, three of im),
// the magnitude images and quad_tmp.
uint64_t row_pass_bytes(uint64_t n) { return 6 * block(8 * n) + block_matrix(3 * n, n, 4) + matrix(n / 2, n / 2, 4); }

// Writing the output: the stream and the safe writer's buffer for a
// picture of side n.
uint64_t output_bytes(uint64_t n) { return SafeFile::buffer_bytes(bmpfile::file_bytes(int32_t(n))) + 16 * 1024; }

}  // namespace

// The output is written once the row pass's storage is gone.
uint64_t reference_peak_bytes(uint64_t n, unsigned) {
    const uint64_t column = matrix(3, n, 4);                 // col_buf
    const uint64_t row = row_pass_bytes(n) + block(16 * n);  // and row_out
    return lasting_bytes(n) + std::max({column, row, output_bytes(n)});
}

// The exact engine adds one angle table, shared by both passes, and per
// thread a scratch of at most 2 x 64 x 64 doubles in either pass (regions
// are at most 64 x 64 outputs, and panels and vector widths divide 64);
// each thread's stack is counted as well. The centring's two extra quarter
// scratches come after the table is gone.
uint64_t exact_peak_bytes(uint64_t n, unsigned threads) {
    const BlockKernels& k = block_kernels();
    const uint64_t table =
        block(8 * std::max(panel_table_size(uint32_t(n), k.column_panel), panel_table_size(uint32_t(n), k.row_panel)));
    const uint64_t per_thread = block(2 * 64 * 64 * 8) + 64 * 1024;
    const uint64_t team = uint64_t(resolve_threads(threads)) * per_thread;
    const uint64_t column = matrix(3, n, 4) + table + team;
    const uint64_t row = row_pass_bytes(n) + std::max(table + team, 2 * matrix(n / 2, n / 2, 4));
    return lasting_bytes(n) + std::max({column, row, output_bytes(n)});
}

// The fft engine's own peak (its formula, measured by the bench) with what
// it leaves out: the picture as read, kern_out, the output stream, each
// thread's stack, and the FFT plan's twiddles and Bluestein chirp (at most a
// few complex values per point of the padded length, below 4 n).
uint64_t fft_peak_bytes(uint64_t n, unsigned threads) {
    const unsigned team = resolve_threads(threads);
    const uint64_t plan = 256 * n + (uint64_t(1) << 20);
    const uint64_t stacks = uint64_t(team) * 64 * 1024;
    // Beyond 2^16 the engine's own formula (which makes an FFT plan) is not
    // asked: 45 n^2 bytes alone are then above 190 GB.
    const uint64_t own = n >= 1 && n <= 65536 ? uint64_t(FftEngine::peak_bytes(uint32_t(n), team)) : 45 * n * n;
    return own + picture_bytes(n) + block(16 * n) + plan + stacks + output_bytes(n);
}

uint64_t dft_peak_bytes(int n, DftEngine engine, unsigned threads) {
    return engine_entry(engine).peak_bytes(n > 0 ? uint64_t(n) : 0, threads);
}

uint64_t dft_least_peak_bytes(int n, unsigned threads) {
    uint64_t least = UINT64_MAX;
    for (const EngineEntry& e : kEngineTable) least = std::min(least, dft_peak_bytes(n, e.engine, threads));
    return least;
}

// "a" or "an" before a number as it is read out: "an" before eight,
// eleven and eighteen, and before the thousands or millions that begin so.
static const char* article_for(uint64_t n) {
    uint64_t lead = n;
    while (lead >= 1000) lead /= 1000;
    const bool eight = lead == 8 || (lead >= 80 && lead <= 89) || (lead >= 800 && lead <= 899);
    return eight || lead == 11 || lead == 18 ? "an" : "a";
}

std::string not_enough_memory_text(uint64_t width, uint64_t height, uint64_t need, MemoryLimit have) {
    // The need rounded up to tenths, the limit down: the one never reads as
    // fitting into the other.
    const double need_gb = std::ceil(double(need) / 1e8) / 10;
    char text[128];
    std::snprintf(text, sizeof text, "Not enough memory: %s %llu x %llu picture needs %.1f GB, ", article_for(width),
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height), need_gb);
    return text + memory_limit_text(have) + "\n";
}

std::string not_enough_memory_text(int n, uint64_t need, MemoryLimit have) {
    return not_enough_memory_text(uint64_t(n), uint64_t(n), need, have);
}

std::string memory_refusal(int n, uint64_t need) {
    const MemoryLimit have = process_memory_limit();
    if (have.bytes == 0 || need <= have.bytes) return "";
    return not_enough_memory_text(n, need, have);
}
