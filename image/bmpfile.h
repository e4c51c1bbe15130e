// A 24-bit BMP held as three square colour planes: the transform's picture file.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class SafeFile;
enum class PictureFault;

class bmpfile {
public:
    FILE* in_file = nullptr;
    uint8_t* in_pixels;  // not held: the file's rows are read into out_pixels
    int32_t data_offset = 0;
    uint8_t header[54] = {};
    uint8_t* out_pixels;
    int32_t width = 0;
    int32_t height = 0;
    // Row tables: plane[r][c] is pixel c of the r-th row as stored (bottom-up).
    // The rows of all three lie in one block, red's, then green's, then blue's.
    uint8_t** red;
    uint8_t** green;
    uint8_t** blue;
    std::string err_text;
    // Asked once the header has passed its checks and before any buffer is
    // sized, with the picture's side: a non-empty answer refuses the picture
    // with that text (the owner's memory check, for instance).
    std::function<std::string(int32_t side)> admit;
    // Set before read(): the planes are made but not filled, and the owner
    // fills them with unpack_rows() on its own threads before it reads them.
    // Where the system reads at an offset (not on Windows) the rows are left
    // in the file too, which stays open until close_input(), and each band
    // is read by unpack_rows just before its planes are made; otherwise
    // out_pixels holds the file's rows until then.
    bool defer_planes = false;

    bmpfile();
    virtual ~bmpfile();
    bmpfile(const bmpfile&) = delete;
    bmpfile& operator=(const bmpfile&) = delete;

    // 0 on success, -1 on failure (err_text says why, except when the file
    // cannot be opened at all).
    int read(const char* path);
    // Why the last operation failed, in one line without the newline: the
    // error text, or, when read() could not open its file, the system's
    // reason as it was at the failed open.
    std::string failure() const;
    // A picture decoded elsewhere, in place of read(): side x side pixels of
    // three bytes (red, green, blue), top row first, laid into the planes as
    // read() lays a bottom-up file. 0, or -1 with the refusals of read().
    int assign(int32_t side, const uint8_t* rgb);
    // 0 on success, -1 when the file could not be written whole; the target
    // is replaced atomically, so it is never seen half-written.
    int write(const char* path);
    // write() in two steps, for a caller with threads: the planes' rows
    // [first, end) into out_pixels (any bands side by side), then the file
    // from out_pixels.
    void pack_rows(int32_t first, int32_t end);
    // The reverse, after a read() with defer_planes: the planes' rows
    // [first, end) from the file's rows (any bands side by side, on any
    // threads). A file cut short after read() measured it gives zeros for
    // what it lacks, and cut_short() (err_text says so).
    void unpack_rows(int32_t first, int32_t end);
    bool cut_short() const { return cut_short_.load(std::memory_order_relaxed); }
    // Once every row is unpacked: the input file closed (release() closes it too).
    void close_input();
    int write_packed(const char* path);
    // The sums of the red, green and blue samples: from the planes, or from
    // the file's rows in out_pixels while a read with defer_planes has left
    // the planes unfilled (file_rows; rows still in the file are read in
    // first, and unpack_rows then finds them in out_pixels).
    void plane_sums(uint64_t sums[3], bool file_rows);
    // The file from out_pixels into an output already created, for a caller
    // that commits it itself; false with the file's error.
    bool write_packed_to(SafeFile& file);
    void make_header();
    // Frees the pixels and the planes: after a failed read, or when the
    // owner gives the picture up. The object is then fit only to be destroyed.
    void release();
    const char* error_text() const { return err_text.c_str(); }

    // Bytes of one stored row: 3 * width rounded up to a multiple of 4.
    static int64_t stored_row_size(int32_t w) { return (int64_t(w) * 3 + 3) / 4 * 4; }
    // The bytes of the 24-bit file of a side x side picture, which
    // write_packed writes.
    static uint64_t file_bytes(int32_t side) {
        return sizeof header + uint64_t(stored_row_size(side)) * uint64_t(side);
    }

private:
    uint8_t* plane_bytes_ = nullptr;  // the block of the planes' rows
    bool top_down_ = false;           // the file's rows as read into out_pixels run top row first
    int open_error_ = 0;              // errno of the failed open in read()
    int fail(const std::string& message);
    int fail(PictureFault fault, const std::string& detail = "", const char* format = "BMP");
    bool rows_in_file_ = false;  // unpack_rows reads the rows from in_file first
    std::atomic<bool> cut_short_{false};
    void read_rows(int32_t first, int32_t end);
    int fail_truncated(int64_t held, int64_t wanted);
    int check_side(int32_t w, int32_t h, const char* format = "BMP");
    void allocate_planes();
};
