#include "bmpfile.h"

#include "bmp_encode.h"
#include "picture_faults.h"
#include "safe_file.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Little-endian 32-bit read at an absolute offset; false when the file ends first.
bool read_le32(FILE* f, long offset, int32_t* out) {
    uint8_t b[4];
    if (std::fseek(f, offset, SEEK_SET) != 0 || std::fread(b, 1, 4, f) != 4) return false;
    *out = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

int64_t file_length(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
#ifdef _WIN32
    return _ftelli64(f);
#else
    return std::ftell(f);
#endif
}

// Closes the input stream on every way out of read(), exceptions included,
// unless the rows are left to be read from it.
struct CloseOnExit {
    FILE*& f;
    bool keep = false;
    ~CloseOnExit() {
        if (f && !keep) std::fclose(f);
        if (!keep) f = nullptr;
    }
};

// The first touch of a fresh stretch in one call where the system can (Linux
// 5.14 on), on the thread that fills it, rather than a fault a page; pages
// already there are left as they are.
void populate(const uint8_t* from, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    const uintptr_t page = 4096, start = uintptr_t(from) & ~(page - 1);
    const uintptr_t end = (uintptr_t(from) + bytes + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)bytes;
#endif
}

#ifndef _WIN32
// Bytes at an offset, the read resumed after a signal or a part; fewer than
// asked only where the file ends first (or cannot be read).
size_t read_at(int fd, uint8_t* to, size_t bytes, int64_t offset) {
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::pread(fd, to + got, bytes - got, off_t(offset + int64_t(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    return got;
}
#endif

}  // namespace

bmpfile::bmpfile() : in_pixels(nullptr), out_pixels(nullptr), red(nullptr), green(nullptr), blue(nullptr) {}

bmpfile::~bmpfile() { release(); }

void bmpfile::release() {
    close_input();
    delete[] in_pixels;
    delete[] out_pixels;
    delete[] plane_bytes_;
    delete[] red;
    delete[] green;
    delete[] blue;
    in_pixels = out_pixels = plane_bytes_ = nullptr;
    red = green = blue = nullptr;
}

int bmpfile::fail(const std::string& message) {
    err_text = message;
    return -1;
}

int bmpfile::fail(PictureFault fault, const std::string& detail, const char* format) {
    return fail(picture_fault(fault, format, detail) + "\n");
}

int bmpfile::fail_truncated(int64_t held, int64_t wanted) {
    return fail(PictureFault::cut_short, "its pixel data holds " + std::to_string(held < 0 ? 0 : held) + " of " +
                                             std::to_string(wanted) + " bytes");
}

std::string bmpfile::failure() const {
    if (!err_text.empty()) return err_text.substr(0, err_text.find_last_not_of('\n') + 1);
    return picture_fault(PictureFault::cannot_open, "", system_reason(open_error_));
}

// One block for the three planes: one allocation, whose pages the first
// pass over the rows brings in on whichever threads fill them, where 3N rows
// of their own would each be fetched and faulted in on the reading thread.
void bmpfile::allocate_planes() {
    const size_t w = size_t(width), h = size_t(height);
    plane_bytes_ = new uint8_t[3 * w * h];
    uint8_t* start = plane_bytes_;
    for (uint8_t*** plane : {&red, &green, &blue}) {
        *plane = new uint8_t*[h];
        for (size_t r = 0; r < h; ++r) (*plane)[r] = start + r * w;
        start += w * h;
    }
}

int bmpfile::read(const char* path) {
    int32_t bpp_check = 0;
    in_file = std::fopen(path, "rb");
    if (!in_file) {
        // No message, but the reason kept here: errno does not outlast the
        // calls the owner makes before it reports the failure.
        open_error_ = errno;
        return -1;
    }
    CloseOnExit closer{in_file};

    if (!read_le32(in_file, 28, &bpp_check)) return fail(PictureFault::cut_short, "it ends in its header");
    if (bpp_check != 24) return fail(PictureFault::only_24_bit);
    int32_t stored_height = 0;
    if (!read_le32(in_file, 10, &data_offset) || !read_le32(in_file, 18, &width) ||
        !read_le32(in_file, 22, &stored_height))
        return fail(PictureFault::cut_short, "it ends in its header");

    // Every field is checked before it sizes a buffer or a seek.
    if (width <= 0 || stored_height == 0 || stored_height == INT32_MIN)
        return fail(PictureFault::no_size, size_in_pixels(width, stored_height));
    const bool top_down = stored_height < 0;
    height = top_down ? -stored_height : stored_height;
    if (const int refused = check_side(width, height); refused != 0) return refused;
    const int64_t pixel_bytes = int64_t(width) * height * 3;
    const int64_t length = file_length(in_file);
    if (length < 0) return fail(PictureFault::cannot_read, system_reason(errno));
    if (data_offset < 0 || data_offset > length)
        return fail(PictureFault::damaged, "its pixel data would start at byte " + std::to_string(data_offset) +
                                               ", outside its " + std::to_string(length) + " bytes");

    // The file must hold every row; only the last row's padding may be
    // missing, as some writers leave it out. Nothing is sized before this:
    // a few bytes must not declare gigabytes of work.
    const int64_t row_bytes = int64_t(width) * 3;
    const int64_t padding = stored_row_size(width) - row_bytes;
    const int64_t data_bytes = stored_row_size(width) * height;
    const int64_t held = length - data_offset;
    if (held < data_bytes - padding) return fail_truncated(held, data_bytes);
    if (admit) {
        const std::string refusal = admit(width);
        if (!refusal.empty()) return fail(refusal);
    }
    if (std::fseek(in_file, data_offset, SEEK_SET) != 0) return fail(PictureFault::cannot_read, system_reason(errno));

    // The file's rows are read into out_pixels, which the output's rows
    // take over later: the picture holds its planes and one packed copy.
    out_pixels = new uint8_t[size_t(pixel_bytes)];
    uint8_t* const stored_rows = out_pixels;
    allocate_planes();
    top_down_ = top_down;
#ifndef _WIN32
    if (defer_planes) {
        // Read by unpack_rows, band by band on the owner's threads, each
        // band's bytes still in the cache when its planes are made: one
        // thread reading them all took 45 ms of a 4096 x 4096 run.
        rows_in_file_ = true;
        closer.keep = true;
        return 0;
    }
#endif

    // A file that shrinks while it is read comes up short here.
    int64_t got = 0;
    if (padding == 0) {
        got = int64_t(std::fread(stored_rows, 1, size_t(pixel_bytes), in_file));
    } else {
        for (int32_t r = 0; r < height; ++r) {
            const size_t n = std::fread(stored_rows + size_t(row_bytes) * size_t(r), 1, size_t(row_bytes), in_file);
            got += int64_t(n);
            if (n != size_t(row_bytes)) break;
            if (r + 1 < height && std::fseek(in_file, long(padding), SEEK_CUR) != 0) break;
            if (r + 1 < height) got += padding;
        }
    }
    if (got < data_bytes - padding) {
        const int error_number = std::ferror(in_file) ? errno : 0;
        release();
        if (error_number != 0) return fail(PictureFault::cannot_read, system_reason(error_number));
        return fail_truncated(got, data_bytes);
    }

    if (!defer_planes) unpack_rows(0, height);
    return 0;
}

void bmpfile::close_input() {
    if (in_file) std::fclose(in_file);
    in_file = nullptr;
    rows_in_file_ = false;
}

// The stored rows that planes' rows [first, end) show, from the file into
// out_pixels; rows the file no longer holds (it was cut short since read()
// measured it) become zeros, and the picture is marked cut short.
void bmpfile::read_rows(int32_t first, int32_t end) {
#ifndef _WIN32
    const size_t row_bytes = size_t(width) * 3;
    const int64_t stored = stored_row_size(width);
    // Stored rows [s0, s1): the planes' rows run bottom-up whatever the file's order.
    const int32_t s0 = top_down_ ? height - end : first, s1 = top_down_ ? height - first : end;
    uint8_t* const to = out_pixels + row_bytes * size_t(s0);
    const int fd = fileno(in_file);
    const size_t want = row_bytes * size_t(s1 - s0);
    populate(to, want);
    size_t got = 0;
    if (stored == int64_t(row_bytes)) {
        got = read_at(fd, to, want, data_offset + stored * s0);
    } else {
        // The last row's padding may be missing, as read() allows: rows one by one.
        for (int32_t r = s0; r < s1 && got == row_bytes * size_t(r - s0); ++r)
            got += read_at(fd, to + row_bytes * size_t(r - s0), row_bytes, data_offset + stored * r);
    }
    if (got == want) return;
    std::memset(to + got, 0, want - got);
    if (!cut_short_.exchange(true)) {
        struct stat st;
        const int64_t held = ::fstat(fd, &st) == 0 ? int64_t(st.st_size) - data_offset : 0;
        fail_truncated(held, stored * height);
    }
#else
    (void)first;
    (void)end;
#endif
}

namespace {

// One stored row's bytes (blue, green, red) into the three planes' rows, the
// side a local so that it stays in a register. A plain loop on purpose:
// clones in vectors (AVX2 or SSE4.2) took 1.4 % less of a one-thread 4096
// run themselves, but the column pass's reads of the planes after them took
// 0.2 s longer (measured, not explained), so the run as a whole was slower.
void deinterleave_row(const uint8_t* __restrict src, int32_t w, uint8_t* __restrict red, uint8_t* __restrict green,
                      uint8_t* __restrict blue) {
    for (int32_t c = 0; c < w; ++c) {
        blue[c] = src[3 * c];
        green[c] = src[3 * c + 1];
        red[c] = src[3 * c + 2];
    }
}

}  // namespace

void bmpfile::unpack_rows(int32_t first, int32_t end) {
    const int32_t w = width;
    const size_t row_bytes = size_t(w) * 3;
    if (rows_in_file_) read_rows(first, end);
    if (end > first)
        for (uint8_t** plane : {red, green, blue}) populate(plane[first], size_t(w) * size_t(end - first));
    for (int32_t r = first; r < end; ++r) {
        // Planes are always bottom-up, so a top-down file matches its bottom-up twin.
        deinterleave_row(out_pixels + row_bytes * size_t(top_down_ ? height - 1 - r : r), w, red[r], green[r], blue[r]);
    }
}

// The sides that the planes take: square, even, and under 2 GB of pixels.
int bmpfile::check_side(int32_t w, int32_t h, const char* format) {
    if (w != h) return fail(PictureFault::unsupported, "of " + size_in_pixels(w, h) + " is not square", format);
    if (w % 2 != 0) return fail(PictureFault::unsupported, "of " + size_in_pixels(w, h) + " has an odd side", format);
    // Both sides are below 2^31, so their product fits 64 bits; times 3 might not.
    if (int64_t(w) * h > INT32_MAX / 3)
        return fail(PictureFault::unsupported, "of " + size_in_pixels(w, h) + " is over 2 GB", format);
    return 0;
}

int bmpfile::assign(int32_t side, const uint8_t* rgb) {
    if (side <= 0) return fail(PictureFault::no_size, size_in_pixels(side, side), "picture");
    if (const int refused = check_side(side, side, "picture"); refused != 0) return refused;
    width = height = side;
    const size_t row_bytes = size_t(side) * 3, pixel_bytes = row_bytes * size_t(side);
    out_pixels = new uint8_t[pixel_bytes];
    allocate_planes();
    for (int32_t r = 0; r < side; ++r) {
        const uint8_t* src = rgb + row_bytes * size_t(side - 1 - r);  // stored row r shows picture row side-1-r
        for (int32_t c = 0; c < side; ++c) {
            red[r][c] = src[3 * c];
            green[r][c] = src[3 * c + 1];
            blue[r][c] = src[3 * c + 2];
        }
    }
    return 0;
}

void bmpfile::make_header() { bmp24_header(header, width, height); }

int bmpfile::write(const char* path) {
    pack_rows(0, height);
    return write_packed(path);
}

void bmpfile::pack_rows(int32_t first, int32_t end) {
    const int32_t w = width;
    const size_t row_bytes = size_t(w) * 3;
    for (int32_t r = first; r < end; ++r) {
        // Locals: a byte store could otherwise change the row pointers and the side.
        uint8_t* __restrict const dst = out_pixels + row_bytes * size_t(r);
        const uint8_t* __restrict const red_row = red[r];
        const uint8_t* __restrict const green_row = green[r];
        const uint8_t* __restrict const blue_row = blue[r];
        for (int32_t c = 0; c < w; ++c) {
            dst[3 * c + 2] = red_row[c];
            dst[3 * c + 1] = green_row[c];
            dst[3 * c] = blue_row[c];
        }
    }
}

void bmpfile::plane_sums(uint64_t sums[3], bool file_rows) {
    if (file_rows && rows_in_file_) {
        read_rows(0, height);
        rows_in_file_ = false;
    }
    sums[0] = sums[1] = sums[2] = 0;
    for (int32_t r = 0; r < height; ++r) {
        uint64_t row[3] = {0, 0, 0};
        if (file_rows) {
            const uint8_t* src = out_pixels + size_t(width) * 3 * size_t(r);
            for (int32_t c = 0; c < width; ++c)
                for (int k = 0; k < 3; ++k) row[2 - k] += src[3 * c + k];  // blue, green, red
        } else {
            for (int32_t c = 0; c < width; ++c) {
                row[0] += red[r][c];
                row[1] += green[r][c];
                row[2] += blue[r][c];
            }
        }
        for (int k = 0; k < 3; ++k) sums[k] += row[k];
    }
}

int bmpfile::write_packed(const char* path) {
    SafeFile file;
    if (!file.create(path, file_bytes(width)) || !write_packed_to(file) || !file.commit()) {
        err_text = file.error() + "\n";
        return -1;
    }
    return 0;
}

bool bmpfile::write_packed_to(SafeFile& file) {
    const size_t row_bytes = size_t(width) * 3;
    make_header();
    if (!file.write(header, sizeof header)) return false;
    const size_t padding = size_t(stored_row_size(width)) - row_bytes;
    // The packed rows are the file's rows as they are: one write.
    if (padding == 0) return file.write(out_pixels, row_bytes * size_t(height));
    static const uint8_t zeros[3] = {0, 0, 0};
    for (int32_t r = 0; r < height; ++r)
        if (!file.write(out_pixels + row_bytes * size_t(r), row_bytes) || !file.write(zeros, padding)) return false;
    return true;
}
