#include "picture_input.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <stb_image.h>

#include "picture_limits.h"

namespace {

constexpr int kExitInput = 65;

InputPicture refuse(int status, std::string why) {
    InputPicture p;
    p.status = status;
    p.error = std::move(why);
    return p;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The kind of file from its first bytes: the decoder is only shown files
// that say they are one of the kinds it takes.
const char* kind_of(const std::vector<uint8_t>& b) {
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 8 && std::memcmp(b.data(), png, 8) == 0) return "PNG";
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "JPEG";
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return "BMP";
    return nullptr;
}

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// The size that a file's header declares, read from the size fields alone,
// so that the memory check comes before the decoder allocates anything. (The
// decoder's own header query does not tell sizes above 1 GB of pixels, and
// names no reason of its own when it refuses.) False when the header is cut
// short or names no size.
bool declared_size(const std::vector<uint8_t>& b, const char* kind, int64_t* w, int64_t* h) {
    const size_t n = b.size();
    if (kind[0] == 'P') {  // IHDR is the first chunk: width and height at 16 and 20
        if (n < 24) return false;
        *w = be32(&b[16]), *h = be32(&b[20]);
        return true;
    }
    if (kind[0] == 'B') {
        if (n < 26) return false;
        *w = int32_t(le32(&b[18]));
        const int32_t height = int32_t(le32(&b[22]));
        *h = height < 0 ? -int64_t(height) : height;
        return true;
    }
    // JPEG: the segments up to the frame header (SOF0..SOF15 but DHT, JPG, DAC).
    size_t i = 2;
    while (i + 4 <= n) {
        if (b[i] != 0xFF) return false;
        const uint8_t m = b[i + 1];
        if (m == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {  // markers without a segment
            i += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return false;  // end of image or scan before any frame
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (i + 9 > n) return false;
            *h = be16(&b[i + 5]), *w = be16(&b[i + 7]);
            return true;
        }
        i += 2 + be16(&b[i + 2]);
    }
    return false;
}

// A file far too small for the size it declares is refused before the
// decoder spends time and memory on pixels that are not there (it would make
// them black):
// - an uncompressed BMP holds every pixel it declares; one cut short by more
//   than a row is refused. The decoder refuses RLE itself and reads every
//   other compression value, and header bytes past the end, as zeros.
// - a JPEG codes each 8 x 8 block of its first component with at least one
//   bit (a DC code, Huffman-coded: the decoder takes no arithmetic coding),
//   so it holds at least blocks / 8 bytes.
// PNG needs nothing here: the decoder inflates the data first and refuses
// too few pixels before it makes the picture.
bool enough_data(const std::vector<uint8_t>& b, const char* kind, int64_t w, int64_t h) {
    if (kind[0] == 'J') return double(b.size()) * 8 >= double((w + 7) / 8) * double((h + 7) / 8);
    if (kind[0] != 'B') return true;
    uint8_t head[34] = {};
    std::memcpy(head, b.data(), b.size() < sizeof head ? b.size() : sizeof head);
    const uint32_t offset = le32(&head[10]), bits = uint32_t(head[28]) | uint32_t(head[29]) << 8;
    const uint32_t compression = le32(&head[30]);
    if (compression == 1 || compression == 2) return true;
    // Both sides are below 2^31 and the bit count below 2^16: the row fits
    // 64 bits, the product of row and height may not; doubles decide it.
    const int64_t row = (w * int64_t(bits) + 31) / 32 * 4;
    return double(int64_t(b.size()) - int64_t(offset)) >= double(row) * double(h - 1);
}

// Faults of the decoder with Huffman tables (found by fuzzing), checked for
// in every segment of the file first, those between the scans of a
// progressive JPEG too (markers in the coded data are 0xFF followed by a
// byte other than 0, a stuffed 0xFF, or a restart):
// - it builds a table from counts it does not check: more than 256 codes
//   write past the table's end;
// - a scan may name a table that no segment defined, which the decoder then
//   reads uninitialised.
// Returns the reason, or null when the tables are sound.
const char* jpeg_table_fault(const std::vector<uint8_t>& b) {
    const size_t n = b.size();
    bool defined[2][4] = {};  // [DC, AC][table]
    bool progressive = false;
    size_t i = 2;
    while (i + 4 <= n) {
        const uint8_t m = b[i + 1];
        if (b[i] != 0xFF || m == 0xFF) {
            ++i;
            continue;
        }
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            i += 2;
            continue;
        }
        if (m == 0xD9) break;
        const size_t end = std::min(n, i + 2 + be16(&b[i + 2]));
        if (m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE) progressive = true;
        if (m == 0xC4) {
            // As the decoder reads it: a table wherever the segment has a
            // byte left, its counts read on past the segment's end and the
            // file's (which it reads as zeros).
            for (size_t t = i + 4; t < end;) {
                unsigned codes = 0;
                for (size_t k = t + 1; k <= t + 16 && k < n; ++k) codes += b[k];
                if (codes > 256) return "a Huffman table of more than 256 codes";
                defined[(b[t] >> 4) & 1][b[t] & 3] = true;
                t += 17 + codes;
            }
        }
        if (m == 0xDA && i + 4 < n) {
            // Ns components of two bytes, then Ss, Se and Ah/Al.
            const size_t count = b[i + 4], first = i + 5, after = first + 2 * count;
            const bool dc_scan = after < n && b[after] == 0;          // Ss = 0
            const bool dc_first = dc_scan && (after + 2 >= n || (b[after + 2] >> 4) == 0);  // Ah = 0
            for (size_t c = 0; c < count && first + 2 * c + 1 < n; ++c) {
                const uint8_t tables = b[first + 2 * c + 1];
                const bool needs_dc = progressive ? dc_first : true, needs_ac = progressive ? !dc_scan : true;
                if ((needs_dc && !defined[0][(tables >> 4) & 3]) || (needs_ac && !defined[1][tables & 3]))
                    return "a scan uses a Huffman table that the file does not define";
            }
        }
        i = end > i + 2 ? end : i + 2;
    }
    return nullptr;
}

// Reads the whole file, up to what the decoder can address, or with `head`
// only its first `head` bytes.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& why, size_t head = 0) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    uint8_t chunk[1 << 16];
    size_t got;
    while ((head == 0 || bytes.size() < head) &&
           (got = std::fread(chunk, 1, head ? std::min(sizeof chunk, head - bytes.size()) : sizeof chunk, f)) > 0) {
        if (bytes.size() + got > size_t(INT_MAX)) {
            std::fclose(f);
            why = "file too large (2 GB at most)";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) why = std::string("cannot read: ") + std::strerror(errno);
    return !failed;
}

// The decoder's reason for its last refusal; it does not give one for every
// way a file can end early.
std::string decoder_reason(const char* kind) {
    const char* reason = stbi_failure_reason();
    return std::string("cannot decode the ") + kind + ": " +
           (reason && *reason ? reason : "damaged or cut short");
}

}  // namespace

int fitted_side(int w, int h, Fit fit) {
    if (fit == Fit::pad) {
        const int64_t longer = w > h ? w : h;
        return int((longer + 1) / 2 * 2);
    }
    const int shorter = w < h ? w : h;
    return shorter / 2 * 2;
}

void fit_picture(const uint8_t* rgba, int w, int h, Fit fit, int side, uint8_t* rgb) {
    // Offsets of the picture in the square (pad) or of the square in the
    // picture (crop); the odd pixel left over goes to the right and bottom.
    const int dx = (fit == Fit::pad ? side - w : w - side) / 2;
    const int dy = (fit == Fit::pad ? side - h : h - side) / 2;
    std::memset(rgb, 0, size_t(side) * size_t(side) * 3);
    for (int y = 0; y < side; ++y) {
        const int sy = fit == Fit::pad ? y - dy : y + dy;
        if (sy < 0 || sy >= h) continue;
        for (int x = 0; x < side; ++x) {
            const int sx = fit == Fit::pad ? x - dx : x + dx;
            if (sx < 0 || sx >= w) continue;
            const uint8_t* s = rgba + (size_t(sy) * size_t(w) + size_t(sx)) * 4;
            uint8_t* d = rgb + (size_t(y) * size_t(side) + size_t(x)) * 3;
            // Over black: c * alpha / 255, rounded to nearest.
            for (int k = 0; k < 3; ++k) d[k] = uint8_t((unsigned(s[k]) * s[3] + 127) / 255);
        }
    }
}

InputPicture open_picture(const std::string& path, Fit fit, uint64_t (*view_bytes)(uint64_t)) {
    std::vector<uint8_t> bytes;
    std::string why;
    // The header first: a 24-bit BMP is not read here at all.
    if (!read_file(path, bytes, why, 64)) return refuse(kExitInput, why);

    // A 24-bit BMP (the word at 28 that the engine's reader tests is 24):
    // the engine reads it itself, with its own refusals (a file cut short, a
    // picture the memory cannot hold) in their order; the views' share of
    // the memory is asked for once the engine has taken the picture.
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M' && (bytes.size() < 32 || le32(&bytes[28]) == 24)) {
        InputPicture p;
        p.own_reader = true;
        (void)view_bytes;
        return p;
    }
    bytes.clear();
    if (!read_file(path, bytes, why)) return refuse(kExitInput, why);

    const char* kind = kind_of(bytes);
    if (!kind) return refuse(kExitInput, "not a PNG, JPEG or BMP picture");
    // The header alone: nothing is decoded until the memory is known to suffice.
    int64_t hw = 0, hh = 0;
    if (!declared_size(bytes, kind, &hw, &hh) || hw <= 0 || hh <= 0 || hw >= INT32_MAX || hh >= INT32_MAX)
        return refuse(kExitInput, std::string("cannot decode the ") + kind + ": no size in its header");
    if (const char* fault = kind[0] == 'J' ? jpeg_table_fault(bytes) : nullptr)
        return refuse(kExitInput, std::string("cannot decode the JPEG: ") + fault);
    if (!enough_data(bytes, kind, hw, hh)) {
        char line[96];
        std::snprintf(line, sizeof line, "cannot decode the %s: pixel data cut short for %lld x %lld", kind,
                      (long long)hw, (long long)hh);
        return refuse(kExitInput, line);
    }
    {
        const uint64_t side = uint64_t(fitted_side(int(hw), int(hh), fit));
        // The decoder's picture (4 bytes a pixel, and as much again for its
        // own work), our square of 3 bytes a pixel and the file.
        const uint64_t decoding = 8 * uint64_t(hw) * uint64_t(hh) + 3 * side * side + bytes.size();
        if (!transform_fits_memory(side, decoding + view_bytes(side), &why)) return refuse(kExitMemory, why);
    }

    int w = 0, h = 0, channels = 0;
    stbi_uc* rgba = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!rgba) {
        const char* reason = stbi_failure_reason();
        if (reason && std::strcmp(reason, "outofmem") == 0)
            return refuse(kExitMemory, "not enough memory to decode this picture");
        return refuse(kExitInput, decoder_reason(kind));
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> owned(rgba, stbi_image_free);
    if (w != hw || h != hh) return refuse(kExitInput, std::string("cannot decode the ") + kind + ": its size is not the header's");
    const int side = fitted_side(w, h, fit);
    char size_text[64];
    std::snprintf(size_text, sizeof size_text, "%d x %d %s", w, h, kind);
    if (side < 2) return refuse(kExitInput, std::string(size_text) + ": no even square to crop to");
    bytes.clear();
    bytes.shrink_to_fit();

    InputPicture p;
    p.side = side;
    std::vector<uint8_t> square(size_t(side) * size_t(side) * 3);
    fit_picture(rgba, w, h, fit, side, square.data());
    owned.reset();
    p.picture.reset(new bmpfile());
    if (p.picture->assign(side, square.data()) != 0) return refuse(kExitInput, p.picture->error_text());
    if (side != w || side != h) {
        char note[160];
        std::snprintf(note, sizeof note, "%s, %s to %d x %d", size_text, fit == Fit::pad ? "padded" : "cropped", side,
                      side);
        p.note = note;
    }
    return p;
}
