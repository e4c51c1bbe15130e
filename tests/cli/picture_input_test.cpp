// Inputs through the decoder: each format to the pixels we expect, made
// square by padding or cropping; refusals before anything is decoded.
#include <gtest/gtest.h>

#include <atomic>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <png.h>

#include "bmpfile.h"
#include "exif_orientation.h"
#include "picture_input.h"
#include "test_support.h"

namespace {

constexpr int kW = 7, kH = 5;  // odd and not square: both fits have work to do

struct Rgba {
    uint8_t r, g, b, a;
};
using Pixels = std::vector<Rgba>;  // kW x kH, top row first

Pixels source(bool grey, bool alpha) {
    Pixels p(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
        const uint8_t v = uint8_t(i * 37 + 11);
        p[size_t(i)] = grey ? Rgba{v, v, v, 255} : Rgba{v, uint8_t(255 - i * 5), uint8_t(i * 91), 255};
        if (alpha) p[size_t(i)].a = uint8_t(i * 53);
    }
    return p;
}

// PNG files of 1 to 4 channels (grey, grey and alpha, RGB, RGBA), by libpng.
bool write_png(const std::string& path, int w, int h, int comp, const uint8_t* data) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w), image.height = png_uint_32(h);
    static const png_uint_32 formats[] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
    image.format = formats[comp - 1];
    return png_image_write_to_file(&image, path.c_str(), 0, data, w * comp, nullptr) != 0;
}

void write_png_pixels(const std::string& path, const Pixels& p, int comp) {
    std::vector<uint8_t> bytes;
    for (const Rgba& c : p) {
        const uint8_t all[4] = {c.r, c.g, c.b, c.a};
        if (comp == 1 || comp == 2) bytes.push_back(c.r);
        if (comp == 2) bytes.push_back(c.a);
        if (comp >= 3) bytes.insert(bytes.end(), all, all + comp);
    }
    ASSERT_TRUE(write_png(path, kW, kH, comp, bytes.data()));
}

void write_ppm(const std::string& path, const Pixels& p) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << kW << " " << kH << "\n255\n";
    for (const Rgba& c : p) f.put(char(c.r)).put(char(c.g)).put(char(c.b));
}

// 8 bits a pixel with a colour table, bottom-up, rows padded to 4 bytes.
void write_bmp8(const std::string& path, const Pixels& p) {
    const int row = (kW + 3) / 4 * 4, offset = 54 + 256 * 4;
    std::vector<uint8_t> b(size_t(offset + row * kH), 0);
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, uint32_t(offset));
    put32(14, 40), put32(18, kW), put32(22, kH);
    b[26] = 1, b[28] = 8;
    put32(46, 256);
    for (int i = 0; i < kW * kH; ++i) {  // entry i is pixel i's colour, stored blue, green, red
        b[size_t(54 + 4 * i)] = p[size_t(i)].b, b[size_t(55 + 4 * i)] = p[size_t(i)].g,
                          b[size_t(56 + 4 * i)] = p[size_t(i)].r;
    }
    for (int s = 0; s < kH; ++s)
        for (int x = 0; x < kW; ++x) b[size_t(offset + row * s + x)] = uint8_t((kH - 1 - s) * kW + x);
    save_file(path, b);
}

// The pixels an independent decoder (ImageMagick's) makes of a file.
Pixels decoded_by_imagemagick(const std::string& path, const std::string& dir) {
    const std::string raw = dir + "/im.rgb";
    EXPECT_EQ(std::system(("convert '" + path + "' -depth 8 rgb:'" + raw + "'").c_str()), 0);
    const std::vector<uint8_t> b = read_bytes(raw);
    Pixels p(kW * kH);
    for (size_t i = 0; i < p.size() && 3 * i + 2 < b.size(); ++i) p[i] = {b[3 * i], b[3 * i + 1], b[3 * i + 2], 255};
    return p;
}

// Pixel (x, y) of the square (top row first) from the planes (bottom-up).
Rgb at(const bmpfile& image, int x, int y) {
    const int r = image.height - 1 - y;
    return {image.red[r][x], image.green[r][x], image.blue[r][x]};
}

TEST(PictureInput, EachFormatToTheExpectedPixelsPaddedAndCropped) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string file;
        std::function<void(const std::string&)> make;
        Pixels expected;  // over black where the file has alpha
        int tolerance;
    };
    const Pixels colour = source(false, false), grey = source(true, false);
    Pixels over_black = source(false, true), grey_over_black = source(true, true);
    for (Pixels* p : {&over_black, &grey_over_black})
        for (Rgba& c : *p)
            c = {uint8_t((c.r * c.a + 127) / 255), uint8_t((c.g * c.a + 127) / 255), uint8_t((c.b * c.a + 127) / 255),
                 255};
    const std::string ppm = dir.path("src.ppm");
    write_ppm(ppm, colour);
    // ImageMagick's writers; `format` (e.g. "PNG8:") goes before the output name.
    auto convert = [&](const std::string& args, const std::string& format = "") {
        return [args, format, ppm](const std::string& out) {
            ASSERT_EQ(std::system(("convert '" + ppm + "' " + args + " " + format + "'" + out + "'").c_str()), 0)
                << args;
        };
    };
    std::vector<Case> cases = {
        {"PNG 8-bit grey", "grey.png", [&](const std::string& f) { write_png_pixels(f, grey, 1); }, grey, 0},
        {"PNG grey and alpha", "grey_alpha.png",
         [&](const std::string& f) { write_png_pixels(f, source(true, true), 2); }, grey_over_black, 0},
        {"PNG RGB", "rgb.png", [&](const std::string& f) { write_png_pixels(f, colour, 3); }, colour, 0},
        {"PNG RGBA", "rgba.png", [&](const std::string& f) { write_png_pixels(f, source(false, true), 4); }, over_black,
         0},
        {"PNG palette", "palette.png", convert("", "PNG8:"), colour, 0},
        {"PNG 16-bit", "deep.png", convert("-depth 16", "PNG48:"), colour, 0},
        {"BMP 8-bit", "eight.bmp", [&](const std::string& f) { write_bmp8(f, colour); }, colour, 0},
        {"BMP 32-bit", "deep.bmp", convert("-alpha on -define bmp:format=bmp4", "BMP:"), colour, 0},
        // Lossy: against ImageMagick's reading of the same file, which is
        // libjpeg-turbo's too, sample for sample.
        {"JPEG baseline", "base.jpg", convert("-quality 90 -sampling-factor 1x1"), {}, 0},
        {"JPEG progressive", "prog.jpg", convert("-quality 90 -sampling-factor 2x2 -interlace JPEG"), {}, 0},
    };
    for (Case& c : cases) {
        const std::string path = dir.path(c.file);
        c.make(path);
        if (c.expected.empty()) c.expected = decoded_by_imagemagick(path, dir.path(""));
        // pad: 7 x 5 in an 8 x 8 square at (0, 1); crop: the 4 x 4 square at (1, 0).
        for (Fit fit : {Fit::pad, Fit::crop}) {
            const int side = fit == Fit::pad ? 8 : 4, dx = fit == Fit::pad ? 0 : -1, dy = fit == Fit::pad ? 1 : 0;
            const InputPicture in = open_picture(path, fit, [](uint64_t) { return uint64_t(0); });
            ASSERT_EQ(in.status, 0) << c.what << ": " << in.error;
            ASSERT_FALSE(in.own_reader) << c.what;
            ASSERT_EQ(in.picture->width, side) << c.what;
            const std::string kind = c.file.substr(c.file.size() - 3) == "jpg"   ? "JPEG"
                                     : c.file.substr(c.file.size() - 3) == "png" ? "PNG"
                                                                                 : "BMP";
            EXPECT_EQ(in.note, "7 x 5 " + kind + (fit == Fit::pad ? ", padded to 8 x 8" : ", cropped to 4 x 4"))
                << c.what;
            int worst = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const int sx = x - dx, sy = y - dy;
                    const bool inside = sx >= 0 && sx < kW && sy >= 0 && sy < kH;
                    const Rgba want = inside ? c.expected[size_t(sy * kW + sx)] : Rgba{0, 0, 0, 255};
                    const Rgb got = at(*in.picture, x, y);
                    for (int d : {got.r - want.r, got.g - want.g, got.b - want.b}) worst = std::max(worst, std::abs(d));
                }
            }
            EXPECT_LE(worst, c.tolerance) << c.what << (fit == Fit::pad ? " padded" : " cropped");
        }
    }
}

TEST(PictureInput, ShapesAndRefusals) {
    TempDir dir;
    // Square of even side: nothing to say; odd square: padded by one.
    EXPECT_EQ(fitted_side(6, 6, Fit::pad), 6);
    EXPECT_EQ(fitted_side(5, 5, Fit::pad), 6);
    EXPECT_EQ(fitted_side(5, 5, Fit::crop), 4);
    EXPECT_EQ(fitted_side(1, 9, Fit::crop), 0);
    EXPECT_EQ(fitted_side(1, 1, Fit::pad), 2);
    std::vector<uint8_t> px(6 * 6 * 3, 200);
    ASSERT_TRUE(write_png(dir.path("even.png"), 6, 6, 3, px.data()));
    auto none = [](uint64_t) { return uint64_t(0); };
    InputPicture in = open_picture(dir.path("even.png"), Fit::pad, none);
    EXPECT_EQ(in.status, 0);
    EXPECT_EQ(in.note, "");

    ASSERT_TRUE(write_png(dir.path("thin.png"), 1, 6, 3, px.data()));
    in = open_picture(dir.path("thin.png"), Fit::crop, none);
    EXPECT_EQ(in.status, 65);
    EXPECT_EQ(in.error, "1 x 6 PNG: no even square to crop to");

    // A square 24-bit BMP of even side is left to the engine's reader; any
    // other is decoded and fitted like every other picture.
    save_file(dir.path("square.bmp"), encode_bmp24(make_picture(6, 6)));
    in = open_picture(dir.path("square.bmp"), Fit::pad, none);
    EXPECT_EQ(in.status, 0);
    EXPECT_TRUE(in.own_reader);
    save_file(dir.path("wide.bmp"), encode_bmp24(make_picture(8, 6)));
    in = open_picture(dir.path("wide.bmp"), Fit::pad, none);
    EXPECT_EQ(in.status, 0) << in.error;
    EXPECT_FALSE(in.own_reader);
    EXPECT_EQ(in.note, "8 x 6 BMP, padded to 8 x 8");

    save_file(dir.path("text.png"), {'h', 'e', 'l', 'l', 'o'});
    in = open_picture(dir.path("text.png"), Fit::pad, none);
    EXPECT_EQ(in.status, 65);
    EXPECT_EQ(in.error, "not a PNG, JPEG or BMP picture");

    in = open_picture(dir.path("missing.png"), Fit::pad, none);
    EXPECT_EQ(in.status, 65);
    EXPECT_EQ(in.error.rfind("cannot open: ", 0), 0u) << in.error;
}

// BMP faults, each named for what it is, before the pixels are read where
// the header tells.
TEST(PictureInput, BmpFaultsSayWhatHappened) {
    TempDir dir;
    // A 40-byte header, `table` (colours or masks), then `data`.
    auto bmp = [](int32_t w, int32_t h, uint16_t bits, uint32_t compression, const std::vector<uint8_t>& table,
                  const std::vector<uint8_t>& data) {
        std::vector<uint8_t> b(54);
        auto put32 = [&b](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        b[0] = 'B', b[1] = 'M';
        put32(2, uint32_t(54 + table.size() + data.size()));
        put32(10, uint32_t(54 + table.size()));
        put32(14, 40), put32(18, uint32_t(w)), put32(22, uint32_t(h));
        b[26] = 1, b[28] = uint8_t(bits);
        put32(30, compression);
        for (const auto* part : {&table, &data}) b.insert(b.end(), part->begin(), part->end());
        return b;
    };
    const std::vector<uint8_t> colours(256 * 4, 0x80);
    const std::vector<uint8_t> masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
    std::vector<uint8_t> runs, moves;
    for (int i = 0; i < 10; ++i) runs.insert(runs.end(), {64, 7, 0, 0});     // rows, then no end mark
    for (int i = 0; i < 3000; ++i) moves.insert(moves.end(), {0, 2, 0, 0});  // moves that go nowhere
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    const Case cases[] = {
        // The stream's 16 KiB reads reach past the RLE data's limit though
        // the file ends first.
        {"RLE8 cut short", bmp(64, 64, 8, 1, colours, runs),
         "this BMP is cut short: its RLE data ends at row 11 of 64 from the bottom, before its end mark"},
        {"RLE8 past what its pixels can need", bmp(64, 64, 8, 1, colours, moves),
         "this BMP is damaged: more RLE data than its pixels can need"},
        {"alpha bit fields", bmp(3, 3, 32, 6, masks, std::vector<uint8_t>(36)),
         "this BMP has alpha bit fields (compression 6), which is not supported"},
        {"bit fields of 8 bits", bmp(3, 3, 8, 3, colours, std::vector<uint8_t>(12)),
         "this BMP is damaged: bit fields in pixels of 8 bits"},
        // 2 GB and more for stb, whose lengths are ints: refused from the
        // header, not after reading it all.
        {"32 bits, just over 2 GB", bmp(23171, 23170, 32, 0, {}, {}),
         "this BMP of 23171 x 23170 pixels at 32 bits is over 2 GB, which is not supported"},
        {"24 bits, too wide", bmp(16777217, 1, 24, 0, {}, {}),
         "this BMP of 16777217 x 1 pixels at 24 bits is over 16777216 pixels a side, which is not supported"},
    };
    for (const Case& c : cases) {
        save_file(dir.path("fault.bmp"), c.bytes);
        const InputPicture in = open_picture(dir.path("fault.bmp"), Fit::pad, [](uint64_t) { return uint64_t(0); });
        EXPECT_EQ(in.status, 65) << c.what;
        EXPECT_EQ(in.error, c.error) << c.what;
    }

    // A fault that both BMP readers find reads the same from each: the
    // engine's reader on a 24-bit file, the decoder on its 32-bit twin.
    for (const auto& [w, h] : {std::pair{0, 4}, {-4, 4}, {4, 0}}) {
        save_file(dir.path("fault24.bmp"), bmp(w, h, 24, 0, {}, std::vector<uint8_t>(48)));
        save_file(dir.path("fault32.bmp"), bmp(w, h, 32, 0, {}, std::vector<uint8_t>(64)));
        bmpfile engines;
        EXPECT_EQ(engines.read(dir.path("fault24.bmp").c_str()), -1);
        const InputPicture in = open_picture(dir.path("fault32.bmp"), Fit::pad, [](uint64_t) { return uint64_t(0); });
        const std::string size = std::to_string(w) + " x " + std::to_string(h) + " pixels";
        EXPECT_EQ(in.error, "this BMP is damaged: its header gives a size of " + size);
        EXPECT_EQ(engines.error_text(), in.error + "\n");
    }
}

// A stop asked while a picture is decoded (a signal) ends the decoding
// between rows, with nothing to report but that; every format's row loop
// and the steps after it look.
TEST(PictureInput, StopsBetweenRowsWhenAsked) {
    TempDir dir;
    std::vector<uint8_t> px(64 * 48 * 3, 90);
    ASSERT_TRUE(write_png(dir.path("p.png"), 64, 48, 3, px.data()));
    ASSERT_EQ(std::system(("convert '" + dir.path("p.png") + "' '" + dir.path("p.jpg") + "'").c_str()), 0);
    save_file(dir.path("wide.bmp"), encode_bmp24(make_picture(64, 48)));
    auto none = [](uint64_t) { return uint64_t(0); };
    for (const char* name : {"p.png", "p.jpg", "wide.bmp"}) {
        SCOPED_TRACE(name);
        const std::atomic<bool> stop{true}, go{false};
        const InputPicture stopped = open_picture(dir.path(name), Fit::pad, none, &stop);
        EXPECT_TRUE(stopped.cancelled);
        EXPECT_EQ(stopped.status, 0);
        EXPECT_FALSE(stopped.picture);
        const InputPicture done = open_picture(dir.path(name), Fit::pad, none, &go);
        EXPECT_FALSE(done.cancelled);
        EXPECT_EQ(done.status, 0) << done.error;
        EXPECT_TRUE(done.picture);
    }
}

// Files the fuzzing found faults with: each refused, at once.
TEST(PictureInput, WhatFuzzingFoundIsRefused) {
    const std::filesystem::path dir = std::filesystem::path(KELVANE_SOURCE_DIR) / "tests/cli/fuzz-found";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        for (Fit fit : {Fit::pad, Fit::crop}) {
            const InputPicture in = open_picture(entry.path().string(), fit, [](uint64_t) { return uint64_t(0); });
            EXPECT_EQ(in.status, 65) << entry.path() << ": " << in.error;
        }
        ++files;
    }
    EXPECT_GE(files, 3);
}

}  // namespace

namespace {

// The Orientation tag in TIFF bytes of either order: found where it is,
// and 1 for every block that is malformed or says nothing (offsets past the
// end included).
TEST(PictureInput, ExifOrientationReadWithEveryOffsetChecked) {
    // One IFD0 entry: tag, type, count, value; big- or little-endian.
    auto tiff = [](bool big, uint16_t tag, uint16_t type, uint32_t count, uint32_t value, uint32_t ifd = 8) {
        std::vector<uint8_t> b;
        auto put16 = [&](uint32_t v) {
            if (big)
                b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
            else
                b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
        };
        auto put32 = [&](uint32_t v) {
            big ? (put16(v >> 16), put16(v & 0xFFFF)) : (put16(v & 0xFFFF), put16(v >> 16));
        };
        b.insert(b.end(), big ? std::initializer_list<uint8_t>{'M', 'M', 0, 42}
                              : std::initializer_list<uint8_t>{'I', 'I', 42, 0});
        put32(ifd);
        put16(1);
        put16(tag), put16(type), put32(count);
        if (type == 3)
            put16(value), put16(0);
        else
            put32(value);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int orientation;
    };
    std::vector<uint8_t> cut = tiff(true, 0x0112, 3, 1, 6);
    cut.resize(cut.size() - 3);
    const Case cases[] = {
        {"big-endian SHORT", tiff(true, 0x0112, 3, 1, 6), 6},
        {"little-endian SHORT", tiff(false, 0x0112, 3, 1, 8), 8},
        {"a LONG", tiff(false, 0x0112, 4, 1, 3), 3},
        {"another tag only", tiff(true, 0x0110, 3, 1, 6), 1},
        {"a value out of range", tiff(true, 0x0112, 3, 1, 9), 1},
        {"two values", tiff(true, 0x0112, 3, 2, 6), 1},
        {"the entry cut short", cut, 1},
        {"IFD0 past the end", tiff(true, 0x0112, 3, 1, 6, 0xFFFFFFF0u), 1},
        {"no TIFF header", {'X', 'X', 0, 42, 0, 0, 0, 8}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(exif_orientation(c.bytes.data(), c.bytes.size()), c.orientation) << c.what;
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    const std::vector<uint8_t> six = tiff(true, 0x0112, 3, 1, 6);
    app1.insert(app1.end(), six.begin(), six.end());
    EXPECT_EQ(exif_orientation_of_app1(app1.data(), app1.size()), 6);
    EXPECT_EQ(exif_orientation_of_app1(six.data(), six.size()), 1) << "no Exif signature";
}

}  // namespace
