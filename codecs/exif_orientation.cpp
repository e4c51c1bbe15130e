/*
 * Extracts the orientation value from Exif data and words the turn it calls for. The APP1 entry
 * point strips the six-byte prefix and passes on the rest, since TIFF offsets count from the TIFF
 * header. Failures give 1, the same result as an upright picture, so callers cannot tell the two
 * apart.
 */
#include "exif_orientation.h"

#include <cstring>

namespace {

struct Tiff {
    const uint8_t* p;
    size_t n;
    bool big_endian;
    bool u16(size_t at, uint32_t* v) const {
        // Comparing at with n first keeps n - at from wrapping below zero.
        if (at > n || n - at < 2) return false;
        *v = big_endian ? uint32_t(p[at]) << 8 | p[at + 1] : uint32_t(p[at + 1]) << 8 | p[at];
        return true;
    }
    bool u32(size_t at, uint32_t* v) const {
        uint32_t a, b;
        if (!u16(at, &a) || !u16(at + 2, &b)) return false;
        *v = big_endian ? a << 16 | b : b << 16 | a;
        return true;
    }
};

}  // namespace

int exif_orientation(const uint8_t* tiff, size_t size) {
    if (!tiff || size < 8) return 1;
    Tiff t{tiff, size, false};
    if (std::memcmp(tiff, "MM\0*", 4) == 0)
        t.big_endian = true;
    else if (std::memcmp(tiff, "II*\0", 4) != 0)
        return 1;
    uint32_t ifd = 0, count = 0;
    if (!t.u32(4, &ifd) || !t.u16(ifd, &count)) return 1;
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each, after the two-byte count: with ifd = 8, entry 1 starts at 22.
        const size_t entry = size_t(ifd) + 2 + 12 * size_t(i);
        uint32_t tag = 0, type = 0, values = 0, value = 0;
        if (!t.u16(entry, &tag) || !t.u16(entry + 2, &type) || !t.u32(entry + 4, &values)) return 1;
        if (tag != 0x0112) continue;
        // A SHORT, held in the entry itself; some writers use a LONG.
        if (values != 1) return 1;
        // A SHORT fills the first two bytes of the four-byte value field in either byte order;
        // read as a LONG, a big-endian 6 would come out as 393216.
        if (type == 3 && !t.u16(entry + 8, &value)) return 1;
        if (type == 4 && !t.u32(entry + 8, &value)) return 1;
        if (type != 3 && type != 4) return 1;
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

int exif_orientation_of_app1(const uint8_t* data, size_t size) {
    if (!data || size < 6 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    return exif_orientation(data + 6, size - 6);
}

// Values 5 to 8 exchange rows and columns: 4000 x 3000 stored becomes 3000 x 4000 upright.
bool orientation_swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

const char* orientation_text(int orientation) {
    switch (orientation) {
    case 2:
        return "flipped left to right";
    case 3:
        return "rotated 180\u00B0";
    case 4:
        return "flipped top to bottom";
    case 5:
        return "flipped left to right and rotated 90\u00B0 counter-clockwise";
    case 6:
        return "rotated 90\u00B0 clockwise";
    case 7:
        return "flipped left to right and rotated 90\u00B0 clockwise";
    case 8:
        return "rotated 90\u00B0 counter-clockwise";
    default:
        return nullptr;
    }
}
