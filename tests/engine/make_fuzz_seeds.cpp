// Writes the fuzzers' starting corpora:
//   make-fuzz-seeds bmpfile DIR   valid 24-bit pictures of several shapes
//   make-fuzz-seeds display DIR   one small file of every DIB format that the
//                                 display path draws
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_encode.h"

namespace {

void bmpfile_seeds(const std::string& dir) {
    int i = 0;
    for (int side : {2, 4, 6, 10}) {
        Picture p = make_picture(side, side);
        for (size_t k = 0; k < p.pixels.size(); ++k) p.pixels[k] = {uint8_t(k * 7), uint8_t(k * 13), uint8_t(k)};
        save_file(dir + "/seed" + std::to_string(i++) + ".bmp", encode_bmp24(p));
        save_file(dir + "/seed" + std::to_string(i++) + ".bmp", encode_bmp24(p, true));
        save_file(dir + "/seed" + std::to_string(i++) + ".bmp", encode_bmp24(p, false, 84));
    }
}

struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u16(uint32_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
        return *this;
    }
    Bytes& u32(uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
};

struct DibFormat {
    const char* name;
    int32_t width, height;  // height < 0: top-down
    uint16_t bpp;
    uint32_t compression;           // 0 BI_RGB, 3 BI_BITFIELDS
    std::vector<uint32_t> masks;    // after the info header
    std::vector<uint32_t> colours;  // 0x00RRGGBB
    bool core_header = false;       // 12-byte header, 3-byte colour entries
};

// A whole file: file header, info header, masks, colour table, then rows of
// a pattern that uses every colour and every bit position.
std::vector<uint8_t> dib_file(const DibFormat& f) {
    Bytes info;
    if (f.core_header) {
        info.u32(12).u16(uint32_t(f.width)).u16(uint32_t(f.height)).u16(1).u16(f.bpp);
    } else {
        info.u32(40).u32(uint32_t(f.width)).u32(uint32_t(f.height)).u16(1).u16(f.bpp).u32(f.compression);
        info.u32(0).u32(2835).u32(2835).u32(uint32_t(f.colours.size())).u32(0);
    }
    for (uint32_t m : f.masks) info.u32(m);
    for (uint32_t c : f.colours) {
        info.v.push_back(uint8_t(c));
        info.v.push_back(uint8_t(c >> 8));
        info.v.push_back(uint8_t(c >> 16));
        if (!f.core_header) info.v.push_back(0);
    }
    const size_t rows = size_t(f.height < 0 ? -f.height : f.height);
    const size_t stride = (size_t(f.width) * f.bpp + 31) / 32 * 4;
    std::vector<uint8_t> pixels(stride * rows);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + 11);
    Bytes file;
    const uint32_t offset = uint32_t(14 + info.v.size());
    file.u16(0x4D42).u32(uint32_t(offset + pixels.size())).u16(0).u16(0).u32(offset);
    file.v.insert(file.v.end(), info.v.begin(), info.v.end());
    file.v.insert(file.v.end(), pixels.begin(), pixels.end());
    return file.v;
}

void display_seeds(const std::string& dir) {
    const std::vector<DibFormat> formats = {
        {"1bit", 3, 2, 1, 0, {}, {0x102030, 0xF0E0D0}},
        {"4bit-3colours", 3, -2, 4, 0, {}, {0xFF0000, 0x00FF00, 0x0000FF}},
        {"8bit-topdown-4colours", 2, -2, 8, 0, {}, {0x000000, 0x112233, 0x445566, 0x778899}},
        {"8bit-256colours", 5, 3, 8, 0, {}, std::vector<uint32_t>(256, 0x808080)},
        {"16bit-555", 2, 1, 16, 0, {}, {}},
        {"16bit-565", 3, 2, 16, 3, {0xF800, 0x07E0, 0x001F}, {}},
        {"16bit-444", 2, 1, 16, 3, {0x0F00, 0x00F0, 0x000F}, {}},
        {"24bit", 2, 2, 24, 0, {}, {}},
        {"24bit-topdown", 1, -2, 24, 0, {}, {}},
        {"32bit", 2, 1, 32, 0, {}, {}},
        {"32bit-bitfields", 2, 2, 32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}, {}},
        {"core-1bit", 2, 1, 1, 0, {}, {0x000000, 0xFFFFFF}, true},
        {"core-24bit", 2, 2, 24, 0, {}, {}, true},
    };
    for (const DibFormat& f : formats) save_file(dir + "/" + f.name + ".bmp", dib_file(f));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "bmpfile") != 0 && std::strcmp(argv[1], "display") != 0)) {
        std::fprintf(stderr, "usage: make-fuzz-seeds bmpfile|display DIR\n");
        return 64;
    }
    if (std::strcmp(argv[1], "bmpfile") == 0)
        bmpfile_seeds(argv[2]);
    else
        display_seeds(argv[2]);
    return 0;
}
