#include "output_files.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "bmp_encode.h"
#include "png_encode.h"
#include "safe_file.h"

namespace {

bool ends_with_nocase(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// Bottom-up rows of blue, green, red, each padded to four bytes.
bool write_bmp(SafeFile& file, int width, int height, const uint8_t* rgb, const std::function<void(double)>& progress) {
    uint8_t header[54];
    bmp24_header(header, width, height);
    if (!file.write(header, sizeof header)) return false;
    const size_t row_bytes = size_t(width) * 3, stored = (row_bytes + 3) / 4 * 4;
    std::vector<uint8_t> row(stored, 0);
    for (int s = 0; s < height; ++s) {
        const uint8_t* src = rgb + row_bytes * size_t(height - 1 - s);
        for (size_t x = 0; x < size_t(width); ++x) {
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
        if (!file.write(row.data(), stored)) return false;
        if (progress && s % 64 == 0) progress(double(s) / height);
    }
    return true;
}

// A grey picture (a --grey view) goes as one channel: the same pixels in a
// third of the bytes, which matters for a spectrum's noise floor, which
// hardly compresses.
bool write_png_of(SafeFile& file, int width, int height, const uint8_t* rgb, unsigned threads,
                  const std::function<void(double)>& progress) {
    const size_t pixels = size_t(width) * size_t(height);
    bool grey = true;
    for (size_t i = 0; grey && i < pixels; ++i) grey = rgb[3 * i] == rgb[3 * i + 1] && rgb[3 * i] == rgb[3 * i + 2];
    if (!grey) return write_png(file, width, height, 3, rgb, threads, progress);
    std::vector<uint8_t> luma(pixels);
    for (size_t i = 0; i < pixels; ++i) luma[i] = rgb[3 * i];
    return write_png(file, width, height, 1, luma.data(), threads, progress);
}

}  // namespace

PictureFormat format_of(const std::string& path) {
    if (ends_with_nocase(path, ".png")) return PictureFormat::png;
    if (ends_with_nocase(path, ".bmp")) return PictureFormat::bmp;
    return PictureFormat::none;
}

OutputKind kind_of(const std::string& path) {
    if (format_of(path) != PictureFormat::none) return OutputKind::picture;
    if (ends_with_nocase(path, ".npy")) return OutputKind::npy;
    if (ends_with_nocase(path, ".tif") || ends_with_nocase(path, ".tiff")) return OutputKind::tiff;
    if (ends_with_nocase(path, ".csv")) return OutputKind::profile;
    return OutputKind::none;
}

std::string profile_plot_path(const std::string& csv_path) { return csv_path.substr(0, csv_path.size() - 4) + ".svg"; }

bool write_picture(SafeFile& file, PictureFormat format, int width, int height, const uint8_t* rgb, unsigned threads,
                   const std::function<void(double)>& progress) {
    return format == PictureFormat::png ? write_png_of(file, width, height, rgb, threads, progress)
                                        : write_bmp(file, width, height, rgb, progress);
}
