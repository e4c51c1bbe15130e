// kelvane-fftw-dft: the yardstick of kelvane-bench's whole-process
// comparison, built only for the benchmark. It writes what kelvane-dft
// writes for a square 24-bit BMP (the magnitudes (2 floor(|X| / N)) mod 256
// of each colour plane's 2-D DFT, in kelvane-dft's centring and channel
// order) with FFTW's transform and each step done the cheapest way known:
// one read of the file, the planes filled on every thread, one in-place r2c
// plan of the three planes from FFTW_MEASURE wisdom saved beforehand, the
// magnitudes of the half spectrum in vectors without a division, the
// centring as a tiled transpose into whole output rows, one write. It proves
// nothing: its bytes differ from the definition's wherever FFTW's estimate
// lands on the other side of a multiple of N. It leaves its memory to exit.
//
//   kelvane-fftw-dft --wisdom FILE [--threads T] --make N   saves wisdom for side N
//   kelvane-fftw-dft --wisdom FILE [--threads T] IN OUT     transforms IN into OUT
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <functional>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSSE3__
#include <tmmintrin.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVANE_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define KELVANE_ASAN 1
#endif
#ifdef KELVANE_ASAN
// The memory left to the exit is no leak (see above).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

// The three planes as one batch of in-place r2c transforms (24 N^2 bytes),
// each plane's output n x (n / 2 + 1) in the place of its input, whose rows
// are padded to 2 (n / 2 + 1) doubles.
fftw_plan plan_for(int n, fftw_complex* data, unsigned flags) {
    const int dims[2] = {n, n}, in_embed[2] = {n, 2 * (n / 2 + 1)}, out_embed[2] = {n, n / 2 + 1};
    const int dist = n * (n / 2 + 1);
    return fftw_plan_many_dft_r2c(2, dims, 3, reinterpret_cast<double*>(data), in_embed, 1, 2 * dist, data, out_embed,
                                  1, dist, flags);
}

int usage() {
    std::fputs("usage: kelvane-fftw-dft --wisdom FILE [--threads T] (--make N | IN OUT)\n", stderr);
    return 64;
}

int fail(const std::string& path, const char* what, int code) {
    std::fprintf(stderr, "kelvane-fftw-dft: %s: %s\n", path.c_str(), what);
    return code;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// One team of threads for every parallel step, started once: body(item)
// for items [0, count) on every thread of the team, taken in turn.
class Team {
public:
    explicit Team(unsigned size) : sync_(std::ptrdiff_t(size)) {
        for (unsigned t = 1; t < size; ++t)
            threads_.emplace_back([this] {
                for (;;) {
                    sync_.arrive_and_wait();
                    if (!work_) return;
                    (*work_)();
                    sync_.arrive_and_wait();
                }
            });
    }
    ~Team() {
        work_ = nullptr;
        sync_.arrive_and_wait();
        for (std::thread& t : threads_) t.join();
    }
    template <class Body>
    void run(size_t count, const Body& body) {
        std::atomic<size_t> next{0};
        const std::function<void()> work = [&] {
            for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(i);
        };
        work_ = &work;
        sync_.arrive_and_wait();
        work();
        sync_.arrive_and_wait();
    }

private:
    std::barrier<> sync_;
    std::vector<std::thread> threads_;
    const std::function<void()>* work_ = nullptr;
};

// Columns v of the half spectrum per item of the magnitude pass, and rows u
// per tile within it: a tile's bytes are transposed into 2 x kCols output
// rows while they are in the cache.
constexpr int kCols = 64, kTileRows = 64;

#ifdef __SSSE3__
// Sixteen output pixels (48 bytes) of one row from the half spectrum's bytes
// of three channels, for sixteen rows u[i] and sixteen columns v0 + j: the
// 16 x 16 tile of each channel transposed (four rounds of the perfect
// shuffle), then its channels interleaved into pixels.
struct PixelPacker {
    __m128i mask[3][3];  // [output vector][channel]
    PixelPacker() {
        for (int o = 0; o < 3; ++o)
            for (int ch = 0; ch < 3; ++ch) {
                alignas(16) uint8_t m[16];
                for (int p = 0; p < 16; ++p) {
                    const int q = 16 * o + p;
                    m[p] = q % 3 == ch ? uint8_t(q / 3) : 0x80;
                }
                mask[o][ch] = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
            }
    }
    // rows[ch][i]: channel ch's bytes of (u[i], v0 .. v0 + 15); out[j]: the
    // row of v0 + j, where its sixteen pixels go.
    void put(const uint8_t* const rows[3][16], uint8_t* const out[16]) const {
        __m128i t[3][16];
        for (int ch = 0; ch < 3; ++ch) {
            __m128i a[16], b[16];
            for (int i = 0; i < 16; ++i) a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[ch][i]));
            for (int round = 0; round < 4; ++round) {
                for (int k = 0; k < 8; ++k) {
                    b[2 * k] = _mm_unpacklo_epi8(a[k], a[k + 8]);
                    b[2 * k + 1] = _mm_unpackhi_epi8(a[k], a[k + 8]);
                }
                for (int i = 0; i < 16; ++i) a[i] = b[i];
            }
            for (int j = 0; j < 16; ++j) t[ch][j] = a[j];
        }
        for (int j = 0; j < 16; ++j)
            for (int o = 0; o < 3; ++o) {
                const __m128i v = _mm_or_si128(
                    _mm_or_si128(_mm_shuffle_epi8(t[0][j], mask[o][0]), _mm_shuffle_epi8(t[1][j], mask[o][1])),
                    _mm_shuffle_epi8(t[2][j], mask[o][2]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out[j] + 16 * o), v);
            }
    }
};
#endif

}  // namespace

int main(int argc, char** argv) {
    std::string wisdom, in_path, out_path;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    int make = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--wisdom" && i + 1 < argc) {
            wisdom = argv[++i];
        } else if (arg == "--threads" && i + 1 < argc) {
            const int t = std::atoi(argv[++i]);
            if (t < 1 || t > 1024) return usage();
            threads = unsigned(t);
        } else if (arg == "--make" && i + 1 < argc) {
            make = std::atoi(argv[++i]);
        } else if (in_path.empty()) {
            in_path = arg;
        } else if (out_path.empty()) {
            out_path = arg;
        } else {
            return usage();
        }
    }
    if (wisdom.empty() || (make == 0 && out_path.empty()) || (make != 0 && !in_path.empty()) || make < 0 || make % 2)
        return usage();
    if (threads > 1) {
        fftw_init_threads();
        fftw_plan_with_nthreads(int(threads));
    }

    if (make) {
        fftw_complex* data = fftw_alloc_complex(3 * size_t(make) * size_t(make / 2 + 1));
        const fftw_plan plan = plan_for(make, data, FFTW_MEASURE);
        const bool saved = plan && fftw_export_wisdom_to_filename(wisdom.c_str());
        if (!saved) std::fprintf(stderr, "kelvane-fftw-dft: cannot save wisdom to %s\n", wisdom.c_str());
        return saved ? 0 : 1;
    }
    if (!fftw_import_wisdom_from_filename(wisdom.c_str())) return fail(wisdom, "cannot read wisdom", 66);

    // The whole file in one read.
    const int in_fd = open(in_path.c_str(), O_RDONLY);
    struct stat st {};
    if (in_fd < 0 || fstat(in_fd, &st) != 0) return fail(in_path, std::strerror(errno), 66);
    const size_t length = size_t(st.st_size);
    uint8_t* file = static_cast<uint8_t*>(std::malloc(std::max<size_t>(length, 1)));
    for (size_t got = 0; got < length;) {
        const ssize_t r = read(in_fd, file + got, length - got);
        if (r <= 0) return fail(in_path, "cannot read it whole", 65);
        got += size_t(r);
    }
    close(in_fd);
    if (length < 54 || file[0] != 'B' || file[1] != 'M' || le32(file + 28) != 24 || le32(file + 30) != 0)
        return fail(in_path, "not an uncompressed 24-bit BMP", 65);
    const int32_t width = int32_t(le32(file + 18)), stored_height = int32_t(le32(file + 22));
    const bool top_down = stored_height < 0;
    const int n = width;
    if (n <= 0 || n % 2 || n > 32768 || (top_down ? -int64_t(stored_height) : stored_height) != n)
        return fail(in_path, "not a square picture of even side", 65);
    const size_t row_bytes = (3 * size_t(n) + 3) / 4 * 4, offset = le32(file + 10);
    if (offset > length || length - offset < row_bytes * size_t(n - 1) + 3 * size_t(n))
        return fail(in_path, "its pixels are cut short", 65);
    const uint8_t* pixels = file + offset;

    const int h = n / 2;
    const size_t hw = size_t(h) + 1, half = size_t(n) * hw, padded_row = 2 * hw;
    fftw_complex* spectrum = fftw_alloc_complex(3 * half);
    double* planes = reinterpret_cast<double*>(spectrum);
    // Wisdom only: a plan that would have to measure first is an error here.
    const fftw_plan plan = plan_for(n, spectrum, FFTW_MEASURE | FFTW_WISDOM_ONLY);
    if (!plan) return fail(wisdom, ("no wisdom for side " + std::to_string(n)).c_str(), 66);

    Team team(threads);
    // Planes red, green, blue from the pixels' bytes blue, green, red; the
    // planes bottom-up, as a bottom-up file stores its rows.
    constexpr size_t kFillRows = 16;
    team.run((size_t(n) + kFillRows - 1) / kFillRows, [&](size_t item) {
        const size_t j1 = std::min(size_t(n), (item + 1) * kFillRows);
        for (size_t j = item * kFillRows; j < j1; ++j) {
            const uint8_t* s = pixels + row_bytes * (top_down ? size_t(n) - 1 - j : j);
            double* r = planes + j * padded_row;
            double* g = r + 2 * half;
            double* b = g + 2 * half;
            for (int x = 0; x < n; ++x) {
                b[x] = s[3 * x];
                g[x] = s[3 * x + 1];
                r[x] = s[3 * x + 2];
            }
        }
    });
    fftw_execute(plan);

    // The output: header and bottom-up rows, as kelvane-dft writes them.
    const size_t out_size = 54 + row_bytes * size_t(n);
    uint8_t* out = static_cast<uint8_t*>(std::malloc(out_size));
    std::memset(out, 0, 54);
    out[0] = 'B', out[1] = 'M';
    put32(out + 2, uint32_t(out_size)), put32(out + 10, 54), put32(out + 14, 40);
    put32(out + 18, uint32_t(n)), put32(out + 22, uint32_t(n));
    out[26] = 1, out[28] = 24;
    uint8_t* rows = out + 54;

    // The bytes of the half spectra in one pass in the order of the
    // spectrum, in the pixel's channel order (blue from the green plane,
    // green from the blue one, red from the red one).
    const double inv_n = 1.0 / n;
    const int plane_of_channel[3] = {1, 2, 0};
    uint8_t* half_bytes = static_cast<uint8_t*>(std::malloc(3 * half));
    constexpr size_t kMagRows = 16;
    const size_t mag_items = (size_t(n) + kMagRows - 1) / kMagRows;
    team.run(3 * mag_items, [&](size_t item) {
        const int ch = int(item / mag_items);
        const size_t u0 = item % mag_items * kMagRows, u1 = std::min(size_t(n), u0 + kMagRows);
        const double* c = reinterpret_cast<const double*>(spectrum + size_t(plane_of_channel[ch]) * half + u0 * hw);
        uint8_t* d = half_bytes + size_t(ch) * half + u0 * hw;
        // The output's fresh pages touched here, row by row: the transpose
        // below would meet them in an order that makes the threads' page
        // faults contend.
        if (ch == 0) std::memset(rows + u0 * row_bytes, 0, (u1 - u0) * row_bytes);
        for (size_t i = 0, count = (u1 - u0) * hw; i < count; ++i) {
            const double re = c[2 * i], im = c[2 * i + 1];
            d[i] = uint8_t(2 * int(std::sqrt(re * re + im * im) * inv_n));
        }
    });
    // Output (u, v) of the half spectrum, v <= h, goes to these places (row
    // a, column b, both from 0 at the bottom-left of the stored picture),
    // which is kelvane-dft's centring read backwards:
    //   0 < v < h: row h - v, column (h - u) mod n; row h + v, column
    //              (h + u) mod n, but for u = 0;
    //   v = h:     row 0, column (h - u) mod n; for 0 < u < h also row n - u,
    //              column h;
    //   v = 0:     for u >= h, row h, column u - h;
    //   u = h:     for v > 0 also row h, column n - v.
    // So the rows h - v and h + v take column v whole: the centring is a
    // transpose, here in tiles of 16 x 16 bytes of each channel, interleaved
    // into whole pixels of the output's rows. Items by kCols rows and
    // kTileRows columns of the output, so that no two share a cache line
    // but along row h and column h; consecutive items in different rows.
#ifdef __SSSE3__
    const PixelPacker packer;
#endif
    const int bands = (n + kTileRows - 1) / kTileRows, chunks = int((hw + kCols - 1) / kCols);
    team.run(size_t(bands) * size_t(chunks), [&](size_t item) {
        const int v0 = int(item % size_t(chunks)) * kCols, v1 = std::min(int(hw), v0 + kCols);
        const int b0 = int(item / size_t(chunks)) * kTileRows, b1 = std::min(n, b0 + kTileRows);
        // Byte k of the pixel (u, v): channel k's half spectrum at (u, v).
        const auto put = [&](size_t row, int column, int u, int v) {
            const uint8_t* m = half_bytes + size_t(u) * hw + size_t(v);
            uint8_t* d = rows + row * row_bytes + 3 * size_t(column);
            d[0] = m[0], d[1] = m[half], d[2] = m[2 * half];
        };
        // The rows h - v and h + v, 0 < v < h: column b takes u = (h - b) mod
        // n in the top one, (b - h) mod n in the bottom one but for column h.
        const auto top_u = [&](int b) { return b <= h ? h - b : n + h - b; };
        const auto bottom_u = [&](int b) { return b >= h ? b - h : b + h; };
        const int g0 = std::max(v0, 1), g1 = std::min(v1, h);
        int scalar_from = g0;
#ifdef __SSSE3__
        if (n % 16 == 0) {
            for (; scalar_from + 16 <= g1; scalar_from += 16) {
                const uint8_t* src[3][16];
                uint8_t* dst[16];
                for (int side = 0; side < 2; ++side)
                    for (int b = b0; b < b1; b += 16) {
                        for (int i = 0; i < 16; ++i) {
                            const int u = side ? bottom_u(b + i) : top_u(b + i);
                            for (int ch = 0; ch < 3; ++ch)
                                src[ch][i] = half_bytes + size_t(ch) * half + size_t(u) * hw + size_t(scalar_from);
                        }
                        for (int j = 0; j < 16; ++j) {
                            const int v = scalar_from + j;
                            dst[j] = rows + size_t(side ? h + v : h - v) * row_bytes + 3 * size_t(b);
                        }
                        packer.put(src, dst);
                    }
                if (h >= b0 && h < b1)
                    for (int v = scalar_from; v < scalar_from + 16; ++v) put(size_t(h + v), h, h - v, h);
            }
        }
#endif
        for (int v = scalar_from; v < g1; ++v) {
            const uint8_t* m = half_bytes + size_t(v);
            uint8_t* top = rows + size_t(h - v) * row_bytes;
            uint8_t* bottom = rows + size_t(h + v) * row_bytes;
            for (int b = b0; b < b1; ++b) {
                const size_t k = size_t(top_u(b)) * hw;
                top[3 * b] = m[k], top[3 * b + 1] = m[k + half], top[3 * b + 2] = m[k + 2 * half];
                // Column h: (h - v, h), from v = h.
                const size_t l = b == h ? size_t(h - v) * hw + size_t(h - v) : size_t(bottom_u(b)) * hw;
                bottom[3 * b] = m[l], bottom[3 * b + 1] = m[l + half], bottom[3 * b + 2] = m[l + 2 * half];
            }
        }
        // Row 0 from v = h; row h from v = 0 on its left, from u = h on its right.
        if (v0 <= h && h < v1)
            for (int b = b0; b < b1; ++b) put(0, b, top_u(b), h);
        if (v0 == 0)
            for (int b = b0; b < std::min(b1, h); ++b) put(size_t(h), b, h + b, 0);
        for (int v = std::max(v0, 1); v < v1; ++v)
            if (n - v >= b0 && n - v < b1) put(size_t(h), n - v, h, v);
    });

    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0) return fail(out_path, std::strerror(errno), 73);
    for (size_t put = 0; put < out_size;) {
        const ssize_t r = write(out_fd, out + put, out_size - put);
        if (r <= 0) return fail(out_path, std::strerror(errno), 73);
        put += size_t(r);
    }
    if (close(out_fd) != 0) return fail(out_path, std::strerror(errno), 73);
    std::printf("%d x %d, %s\n", n, n, out_path.c_str());
    return 0;
}
