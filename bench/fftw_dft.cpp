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

namespace {

// The three planes as one batch of in-place r2c transforms (24 N^2 bytes),
// each plane's output n x (n / 2 + 1) in the place of its input, whose rows
// are padded to 2 (n / 2 + 1) doubles.
fftw_plan plan_for(int n, fftw_complex* data, unsigned flags) {
    const int dims[2] = {n, n}, in_embed[2] = {n, 2 * (n / 2 + 1)}, out_embed[2] = {n, n / 2 + 1};
    const int dist = n * (n / 2 + 1);
    return fftw_plan_many_dft_r2c(2, dims, 3, reinterpret_cast<double*>(data), in_embed, 1, 2 * dist, data,
                                  out_embed, 1, dist, flags);
}

int usage() {
    std::fputs("usage: kelvane-fftw-dft --wisdom FILE [--threads T] (--make N | IN OUT)\n", stderr);
    return 64;
}

int fail(const std::string& path, const char* what, int code) {
    std::fprintf(stderr, "kelvane-fftw-dft: %s: %s\n", path.c_str(), what);
    return code;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// body(item) for items [0, count) on `threads` threads, taken in turn.
template <class Body>
void on_threads(unsigned threads, size_t count, const Body& body) {
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(i);
    };
    std::vector<std::thread> team;
    for (unsigned t = 1; t < std::min<size_t>(threads, count); ++t) team.emplace_back(work);
    work();
    for (std::thread& t : team) t.join();
}

// Columns v of the half spectrum per item of the magnitude pass, and rows u
// per tile within it: a tile's bytes are transposed into 2 x kCols output
// rows while they are in the cache.
constexpr int kCols = 8, kTileRows = 64;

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
    if (wisdom.empty() || (make == 0 && out_path.empty()) || (make != 0 && !in_path.empty()) || make < 0 ||
        make % 2)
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
    if (n <= 0 || n % 2 || n > 46340 || (top_down ? -int64_t(stored_height) : stored_height) != n)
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

    // Planes red, green, blue from the pixels' bytes blue, green, red; the
    // planes bottom-up, as a bottom-up file stores its rows.
    constexpr size_t kFillRows = 16;
    on_threads(threads, (size_t(n) + kFillRows - 1) / kFillRows, [&](size_t item) {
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
    uint8_t* out = static_cast<uint8_t*>(std::calloc(out_size, 1));
    out[0] = 'B', out[1] = 'M';
    put32(out + 2, uint32_t(out_size)), put32(out + 10, 54), put32(out + 14, 40);
    put32(out + 18, uint32_t(n)), put32(out + 22, uint32_t(n));
    out[26] = 1, out[28] = 24;
    uint8_t* rows = out + 54;

    // Output (u, v) of the half spectrum, v <= h, goes to these places (row
    // a, column b, both from 0 at the bottom-left of the stored picture),
    // which is kelvane-dft's centring read backwards:
    //   0 < v < h: row h - v, column (h - u) mod n; row h + v, column
    //              (h + u) mod n, but for u = 0;
    //   v = h:     row 0, column (h - u) mod n; for 0 < u < h also row n - u,
    //              column h;
    //   v = 0:     for u >= h, row h, column u - h;
    //   u = h:     for v > 0 also row h, column n - v.
    // So the rows h - v and h + v take column v whole, and each item owns
    // its rows but for row 0, row h and column h, which it shares byte by
    // byte. Red goes to the red channel, green to the blue one and blue to
    // the green one.
    const int channel[3] = {2, 0, 1};
    const double inv_n = 1.0 / n;
    const size_t items = (hw + kCols - 1) / kCols;
    on_threads(threads, items, [&](size_t item) {
        const int v0 = int(item) * kCols, v1 = std::min(int(hw), v0 + kCols), w = v1 - v0;
        alignas(64) uint8_t tile[kTileRows][kCols];
        for (int p = 0; p < 3; ++p) {
            const fftw_complex* X = spectrum + size_t(p) * half;
            const size_t ch = size_t(channel[p]);
            for (int u0 = 0; u0 < n; u0 += kTileRows) {
                const int u1 = std::min(n, u0 + kTileRows);
                for (int u = u0; u < u1; ++u) {
                    const double* c = reinterpret_cast<const double*>(X + size_t(u) * hw + size_t(v0));
                    uint8_t* m = tile[u - u0];
                    if (w == kCols) {
                        for (int j = 0; j < kCols; ++j) {
                            const double re = c[2 * j], im = c[2 * j + 1];
                            m[j] = uint8_t(2 * int(std::sqrt(re * re + im * im) * inv_n));
                        }
                    } else {
                        for (int j = 0; j < w; ++j) {
                            const double re = c[2 * j], im = c[2 * j + 1];
                            m[j] = uint8_t(2 * int(std::sqrt(re * re + im * im) * inv_n));
                        }
                    }
                }
                for (int j = 0; j < w; ++j) {
                    const int v = v0 + j;
                    if (v > 0 && v < h) {
                        uint8_t* top = rows + size_t(h - v) * row_bytes + ch;
                        uint8_t* bottom = rows + size_t(h + v) * row_bytes + ch;
                        for (int u = u0; u < u1; ++u) {
                            const uint8_t m = tile[u - u0][j];
                            const int bt = u <= h ? h - u : n + h - u, bb = u < h ? h + u : u - h;
                            top[3 * size_t(bt)] = m;
                            if (u) bottom[3 * size_t(bb)] = m;
                        }
                    } else if (v == h) {
                        for (int u = u0; u < u1; ++u) {
                            const uint8_t m = tile[u - u0][j];
                            rows[3 * size_t(u <= h ? h - u : n + h - u) + ch] = m;
                            if (u > 0 && u < h) rows[size_t(n - u) * row_bytes + 3 * size_t(h) + ch] = m;
                        }
                    } else {  // v == 0
                        for (int u = std::max(u0, h); u < u1; ++u)
                            rows[size_t(h) * row_bytes + 3 * size_t(u - h) + ch] = tile[u - u0][j];
                    }
                    if (v > 0 && h >= u0 && h < u1) rows[size_t(h) * row_bytes + 3 * size_t(n - v) + ch] = tile[h - u0][j];
                }
            }
        }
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
