#include "npy_file.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "frequency_radius.h"
#include "safe_file.h"

namespace analysis {

namespace {
constexpr size_t kChunkValues = 4096;  // complex values a write

// The header: magic, version 1.0, the length, and the dictionary padded
// with spaces and ended by a newline to a multiple of 64 bytes.
std::string npy_header(size_t width, size_t height, size_t planes) {
    std::string dict = "{'descr': '<c16', 'fortran_order': False, 'shape': (";
    dict.append(std::to_string(height)).append(", ").append(std::to_string(width));
    if (planes != 1) dict.append(", ").append(std::to_string(planes));
    dict.append("), }");
    const size_t total = (10 + dict.size() + 1 + 63) / 64 * 64;
    dict.append(total - 10 - dict.size() - 1, ' ');
    dict += '\n';
    std::string header("\x93NUMPY\x01\x00", 8);
    header += char(dict.size() & 0xff);
    header += char(dict.size() >> 8);
    return header + dict;
}

void put_little_endian(double value, unsigned char* out) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i) out[i] = (unsigned char)(bits >> (8 * i));
}
}  // namespace

uint64_t npy_file_bytes(size_t width, size_t height, size_t planes) {
    return npy_header(width, height, planes).size() + 16 * uint64_t(width) * height * planes;
}

bool write_spectrum_npy(SafeFile& file, const Spectrum& spectrum, SpectrumLayout layout, const Progress& progress) {
    const size_t w = spectrum.width(), h = spectrum.height(), planes = spectrum.planes();
    const std::string header = npy_header(w, h, planes);
    // The dictionary's length is two bytes in format 1.0; a shape of sizes in
    // size_t keeps it far below that.
    if (!file.write(header.data(), header.size())) return false;
    const bool centred = layout == SpectrumLayout::centred;
    std::vector<unsigned char> chunk(16 * kChunkValues);
    size_t held = 0;
    for (size_t row = 0; row < h; ++row) {
        if (progress && row % 64 == 0) progress(double(row) / double(h));
        const size_t u = centred ? standard_of_centred(row, h) : row;
        for (size_t column = 0; column < w; ++column) {
            const size_t v = centred ? standard_of_centred(column, w) : column;
            for (size_t p = 0; p < planes; ++p) {
                put_little_endian(spectrum.re(p)[u * w + v], &chunk[16 * held]);
                put_little_endian(spectrum.im(p)[u * w + v], &chunk[16 * held + 8]);
                if (++held == kChunkValues) {
                    if (!file.write(chunk.data(), chunk.size())) return false;
                    held = 0;
                }
            }
        }
    }
    return file.write(chunk.data(), 16 * held);
}

uint64_t npy_writer_bytes() { return 16 * kChunkValues + 4096; }

}  // namespace analysis
