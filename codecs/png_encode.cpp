#include "png_encode.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <zlib.h>

#include "safe_file.h"

namespace {

// Bands of about this much filtered data: enough for every core to have
// several, small enough that a cancel is heard within milliseconds.
constexpr size_t kBandBytes = size_t(1) << 20;
// Bands compressed ahead of the one being written, per thread, at most.
constexpr size_t kAheadPerThread = 4;
// Run-length matches only, at the fastest level: a spectrum's pixels are
// noise over a smooth floor, where longer matches are rare. Measured on the
// usual view of photos, this is both the fastest and the smallest of zlib's
// settings up to level 6 (68-71 % against 73-76 % at level 1's default).
constexpr int kLevel = 1;
constexpr int kStrategy = Z_RLE;

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// One row filtered into out: its filter byte, then the residuals. prev is
// the row above (zeros above the first).
void filter_row(Filter f, const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out) {
    *out++ = f;
    switch (f) {
    case kNone:
        std::memcpy(out, row, n);
        break;
    case kSub:
        for (size_t i = 0; i < bpp; ++i) out[i] = row[i];
        for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(row[i] - row[i - bpp]);
        break;
    case kUp:
        for (size_t i = 0; i < n; ++i) out[i] = uint8_t(row[i] - prev[i]);
        break;
    case kAverage:
        for (size_t i = 0; i < bpp; ++i) out[i] = uint8_t(row[i] - (prev[i] >> 1));
        for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(row[i] - ((row[i - bpp] + prev[i]) >> 1));
        break;
    case kPaeth:
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            out[i] = uint8_t(row[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        break;
    }
}

// A deflate stream of our settings, raw (the zlib wrapper is written once,
// around the joined bands).
struct Deflater {
    z_stream z{};
    bool ok = false;
    Deflater() { ok = deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, kStrategy) == Z_OK; }
    ~Deflater() {
        if (ok) deflateEnd(&z);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses in[0, n) onto out, ended by `flush`; false if zlib fails or
    // `stop` turns true on the way.
    bool run(const uint8_t* in, size_t n, int flush, std::vector<uint8_t>& out, const std::atomic<bool>& stop) {
        if (!ok || deflateReset(&z) != Z_OK) return false;
        out.resize(deflateBound(&z, uLong(n)) + 16);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        constexpr size_t kPiece = size_t(1) << 18;
        for (size_t at = 0;;) {
            if (stop.load(std::memory_order_relaxed)) return false;
            const size_t piece = std::min(kPiece, n - at);
            z.next_in = const_cast<Bytef*>(in + at);
            z.avail_in = uInt(piece);
            at += piece;
            const bool last = at == n;
            const int r = deflate(&z, last ? flush : Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END) return false;
            if (z.avail_in != 0 || z.avail_out == 0) return false;  // deflateBound holds: not expected
            if (last) break;
        }
        out.resize(out.size() - z.avail_out);
        return true;
    }
};

// The filter a picture's rows get, by trial: each on a sample of rows,
// compressed as the bands will be; the smallest wins.
Filter choose_filter(const uint8_t* pixels, int height, size_t row_bytes, size_t bpp) {
    const int samples = std::min(height, 16);
    std::vector<uint8_t> zeros(row_bytes, 0), trial;
    trial.reserve(size_t(samples) * (row_bytes + 1));
    std::atomic<bool> never{false};
    Filter best = kNone;
    size_t best_size = SIZE_MAX;
    for (Filter f : {kNone, kSub, kUp, kAverage, kPaeth}) {
        trial.assign(size_t(samples) * (row_bytes + 1), 0);
        for (int s = 0; s < samples; ++s) {
            const int y = int(int64_t(s) * height / samples);
            const uint8_t* row = pixels + size_t(y) * row_bytes;
            filter_row(f, row, y > 0 ? row - row_bytes : zeros.data(), row_bytes, bpp,
                       trial.data() + size_t(s) * (row_bytes + 1));
        }
        Deflater d;
        std::vector<uint8_t> out;
        if (d.run(trial.data(), trial.size(), Z_FINISH, out, never) && out.size() < best_size) {
            best = f;
            best_size = out.size();
        }
    }
    return best;
}

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool write_chunk(SafeFile& file, const char* type, const uint8_t* data, size_t n, uint32_t crc_of_data_and_type) {
    uint8_t head[8];
    put_be32(head, uint32_t(n));
    std::memcpy(head + 4, type, 4);
    uint8_t tail[4];
    put_be32(tail, crc_of_data_and_type);
    return file.write(head, 8) && (n == 0 || file.write(data, n)) && file.write(tail, 4);
}

uint32_t chunk_crc(const char* type, const uint8_t* data, size_t n) {
    const uLong c = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    return uint32_t(n == 0 ? c : crc32_z(c, data, n));  // a null buffer would ask for the initial value
}

bool write_small_chunk(SafeFile& file, const char* type, const uint8_t* data, size_t n) {
    return write_chunk(file, type, data, n, chunk_crc(type, data, n));
}

struct Band {
    std::vector<uint8_t> out;  // its deflate stream
    uint32_t crc = 0;          // of its IDAT chunk
    uint32_t adler = 1;        // of its filtered rows
    size_t filtered = 0;       // their bytes
    bool done = false, failed = false, out_of_memory = false;
};

// pixels: rows of `channels` samples of `bits` (8, or 16 most significant
// byte first, as PNG stores them).
bool write_png_bits(SafeFile& file, int width, int height, int channels, int bits, const uint8_t* pixels,
                    unsigned threads, const std::function<void(double)>& progress) {
    const size_t bpp = size_t(channels) * size_t(bits / 8), row_bytes = size_t(width) * bpp;
    const int rows_per_band = int(std::max<size_t>(1, kBandBytes / (row_bytes + 1)));
    const size_t bands = size_t((height + rows_per_band - 1) / rows_per_band);
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = unsigned(std::min<size_t>(threads, bands));
    const Filter filter = choose_filter(pixels, height, row_bytes, bpp);

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13] = {};
    put_be32(ihdr, uint32_t(width));
    put_be32(ihdr + 4, uint32_t(height));
    ihdr[8] = uint8_t(bits);                           // bits per sample
    ihdr[9] = channels == 1 ? 0 : 2;                   // grey or RGB
    static const uint8_t zlib_head[2] = {0x78, 0x01};  // deflate, 32 KiB window, fastest
    if (!file.write(signature, 8) || !write_small_chunk(file, "IHDR", ihdr, 13) ||
        !write_small_chunk(file, "IDAT", zlib_head, 2))
        return false;

    std::vector<Band> band(bands);
    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0, written = 0;
    std::atomic<bool> stop{false};
    const std::vector<uint8_t> zeros(row_bytes, 0);  // above the first row
    auto worker = [&]() {
        Deflater deflater;
        std::vector<uint8_t> filtered;
        for (;;) {
            size_t b;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(
                    lock, [&] { return stop.load() || next >= bands || next < written + kAheadPerThread * threads; });
                if (stop.load() || next >= bands) return;
                b = next++;
            }
            Band& out = band[b];
            bool ok = false;
            try {  // nothing may leave a thread: a failed allocation fails the band
                const int y0 = int(b) * rows_per_band, y1 = std::min(height, y0 + rows_per_band);
                filtered.resize(size_t(y1 - y0) * (row_bytes + 1));
                for (int y = y0; y < y1; ++y) {
                    const uint8_t* row = pixels + size_t(y) * row_bytes;
                    filter_row(filter, row, y > 0 ? row - row_bytes : zeros.data(), row_bytes, bpp,
                               filtered.data() + size_t(y - y0) * (row_bytes + 1));
                }
                const int flush = b + 1 == bands ? Z_FINISH : Z_SYNC_FLUSH;
                ok = deflater.run(filtered.data(), filtered.size(), flush, out.out, stop);
                if (ok) {
                    out.adler = uint32_t(adler32_z(1L, filtered.data(), filtered.size()));
                    out.filtered = filtered.size();
                    out.crc = chunk_crc("IDAT", out.out.data(), out.out.size());
                }
            } catch (const std::bad_alloc&) {
                ok = false;
                out.out_of_memory = true;
            }
            std::lock_guard<std::mutex> lock(mutex);
            out.done = true;
            out.failed = !ok;
            changed.notify_all();
        }
    };
    std::vector<std::thread> team;
    team.reserve(threads);
    auto end_team = [&]() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop.store(true);
        }
        changed.notify_all();
        for (std::thread& t : team) t.join();
    };
    try {
        for (unsigned t = 0; t < threads; ++t) team.emplace_back(worker);
    } catch (const std::system_error&) {
        if (team.empty()) {  // not one thread to be had: the file cannot be made
            file.fail_with("Cannot encode the PNG: no thread could be started");
            return false;
        }
    }

    // The bands in order as they come; the file's cancel looked at while
    // waiting, so that a signal is heard within milliseconds.
    uLong adler = 1;
    bool ok = true;
    for (size_t b = 0; ok && b < bands; ++b) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!band[b].done && ok) {
                changed.wait_for(lock, std::chrono::milliseconds(20));
                if (!band[b].done && file.cancel_requested()) ok = false;
            }
        }
        if (!ok) break;
        if (band[b].failed) {
            if (!file.cancel_requested())
                file.fail_with(band[b].out_of_memory ? "Cannot encode the PNG: not enough memory"
                                                     : "Cannot encode the PNG: the compressor failed");
            ok = false;
            break;
        }
        ok = write_chunk(file, "IDAT", band[b].out.data(), band[b].out.size(), band[b].crc);
        adler = adler32_combine(adler, band[b].adler, z_off_t(band[b].filtered));
        std::vector<uint8_t>().swap(band[b].out);
        {
            std::lock_guard<std::mutex> lock(mutex);
            written = b + 1;
        }
        changed.notify_all();
        if (progress) progress(double(b + 1) / double(bands));
    }
    end_team();
    if (!ok) return false;
    uint8_t trailer[4];
    put_be32(trailer, uint32_t(adler));
    return write_small_chunk(file, "IDAT", trailer, 4) && write_small_chunk(file, "IEND", nullptr, 0);
}

}  // namespace

bool write_png(SafeFile& file, int width, int height, int channels, const uint8_t* pixels, unsigned threads,
               const std::function<void(double)>& progress) {
    return write_png_bits(file, width, height, channels, 8, pixels, threads, progress);
}

bool write_png16(SafeFile& file, int width, int height, int channels, const uint16_t* samples, unsigned threads,
                 const std::function<void(double)>& progress) {
    const size_t count = size_t(width) * size_t(height) * size_t(channels);
    std::vector<uint8_t> stored(2 * count);
    for (size_t i = 0; i < count; ++i) {
        stored[2 * i] = uint8_t(samples[i] >> 8);
        stored[2 * i + 1] = uint8_t(samples[i]);
    }
    return write_png_bits(file, width, height, channels, 16, stored.data(), threads, progress);
}
