#include "npy_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "frequency_radius.h"
#include "safe_file.h"
#include "worker_pool.h"

namespace analysis {

namespace {
// Complex values of a chunk, 16 MiB, which the team lays out and writes.
constexpr size_t kChunkValues = size_t(1) << 20;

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
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &value, 8);
    } else {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        for (int i = 0; i < 8; ++i) out[i] = (unsigned char)(bits >> (8 * i));
    }
}
}  // namespace

uint64_t npy_file_bytes(size_t width, size_t height, size_t planes) {
    return npy_header(width, height, planes).size() + 16 * uint64_t(width) * height * planes;
}

bool write_spectrum_npy(SafeFile& file, const Spectrum& spectrum, SpectrumLayout layout, unsigned threads,
                        const Progress& progress) {
    const size_t w = spectrum.width(), h = spectrum.height(), planes = spectrum.planes();
    const std::string header = npy_header(w, h, planes);
    // The dictionary's length is two bytes in format 1.0; a shape of sizes in
    // size_t keeps it far below that.
    if (!file.write(header.data(), header.size())) return false;
    const bool centred = layout == SpectrumLayout::centred;
    const size_t total = w * h * planes;
    std::vector<unsigned char> chunk(16 * std::min(total, kChunkValues));
    WorkerPool team(resolve_threads(threads));
    if (!file.begin_stretch(16 * uint64_t(total))) return false;
    // Value i of the file is [row][column][plane], i = (row w + column) planes + plane.
    // Each piece of a chunk is laid out and written by one thread.
    for (size_t first = 0; first < total; first += kChunkValues) {
        const size_t count = std::min(kChunkValues, total - first);
        const size_t pieces = std::min<size_t>(count, 4 * size_t(team.size()));
        const bool whole = team.run(pieces, file.cancel, [&](size_t piece, unsigned) {
            const size_t begin = first + count * piece / pieces, end = first + count * (piece + 1) / pieces;
            size_t p = begin % planes, column = begin / planes % w, row = begin / planes / w;
            size_t u = centred ? standard_of_centred(row, h) : row;
            for (size_t i = begin; i < end; ++i) {
                const size_t v = centred ? standard_of_centred(column, w) : column;
                unsigned char* out = &chunk[16 * (i - first)];
                put_little_endian(spectrum.re(p)[u * w + v], out);
                put_little_endian(spectrum.im(p)[u * w + v], out + 8);
                if (++p == planes) {
                    p = 0;
                    if (++column == w) {
                        column = 0;
                        ++row;
                        u = centred && row < h ? standard_of_centred(row, h) : row;
                    }
                }
            }
            file.write_in_stretch(16 * uint64_t(begin), &chunk[16 * (begin - first)], 16 * (end - begin));
        });
        if (!whole) break;
        if (progress) progress(double(first + count) / double(total));
    }
    return file.end_stretch();
}

uint64_t npy_writer_bytes(size_t width, size_t height, size_t planes) {
    return 16 * uint64_t(std::min(uint64_t(width) * height * planes, uint64_t(kChunkValues))) + kTeamBytes;
}

}  // namespace analysis
