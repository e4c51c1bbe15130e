#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "bmpfile.h"
#include "safe_file.h"
#include "test_hooks.h"
#include "test_support.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}
void set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

struct ReadWrite {
    TempDir dir;
    bmpfile image;
    int read(const std::vector<uint8_t>& bytes) {
        save_file(dir.path("in.bmp"), bytes);
        return image.read(dir.path("in.bmp").c_str());
    }
};

TEST(BmpFile, WritesHeaderSizesAndPadding) {
    struct Case {
        int side;
        size_t file_size;
    };
    for (Case c : {Case{4, 102}, Case{6, 174}}) {
        ReadWrite rw;
        Picture p = noise_picture(c.side, 7);
        std::vector<uint8_t> in = encode_bmp24(p);
        // Junk in the input's padding must not reach the planes or the output.
        const size_t row = (size_t(c.side) * 3 + 3) / 4 * 4;
        for (int r = 0; r < c.side; ++r)
            for (size_t i = size_t(c.side) * 3; i < row; ++i) in[54 + row * size_t(r) + i] = 0xEE;
        ASSERT_EQ(rw.read(in), 0);
        ASSERT_EQ(rw.image.write(rw.dir.path("out.bmp").c_str()), 0);
        const std::vector<uint8_t> out = read_bytes(rw.dir.path("out.bmp"));
        EXPECT_EQ(out.size(), c.file_size);
        EXPECT_EQ(le32(out, 2), c.file_size);
        EXPECT_EQ(out, encode_bmp24(p)) << "side " << c.side;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rw.dir.path("")), {}), 2);  // in and out
    }
}

TEST(BmpFile, PlanesFollowStoredRowsAndChannelOrder) {
    ReadWrite rw;
    Picture p = make_picture(2, 2);
    p.at(0, 1) = {10, 20, 30};  // bottom-left: the first stored row
    p.at(1, 0) = {255, 0, 1};   // top-right: the last stored row
    ASSERT_EQ(rw.read(encode_bmp24(p)), 0);
    EXPECT_EQ(rw.image.red[0][0], 10);
    EXPECT_EQ(rw.image.green[0][0], 20);
    EXPECT_EQ(rw.image.blue[0][0], 30);
    EXPECT_EQ(rw.image.red[1][1], 255);
    EXPECT_EQ(rw.image.blue[1][1], 1);
}

TEST(BmpFile, LargerInfoHeaderIsSkippedAndWrittenBackAs54Bytes) {
    ReadWrite rw;
    Picture p = noise_picture(6, 3);
    std::vector<uint8_t> in = encode_bmp24(p, false, 84);
    ASSERT_EQ(le32(in, 10), 138u);
    set32(in, 14, 124);  // a larger info header
    ASSERT_EQ(rw.read(in), 0);
    EXPECT_EQ(rw.image.data_offset, 138);
    ASSERT_EQ(rw.image.write(rw.dir.path("out.bmp").c_str()), 0);
    const std::vector<uint8_t> out = read_bytes(rw.dir.path("out.bmp"));
    EXPECT_EQ(le32(out, 10), 54u);
    EXPECT_EQ(le32(out, 14), 40u);
    EXPECT_EQ(le32(out, 34), 0u);
    EXPECT_EQ(out, encode_bmp24(p));
}

TEST(BmpFile, TopDownFileGivesTheSamePlanesAsItsBottomUpTwin) {
    Picture p = noise_picture(6, 11);
    ReadWrite up, down;
    ASSERT_EQ(up.read(encode_bmp24(p)), 0);
    ASSERT_EQ(down.read(encode_bmp24(p, true)), 0);
    EXPECT_EQ(down.image.height, 6);
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(0, std::memcmp(up.image.red[r], down.image.red[r], 6));
        EXPECT_EQ(0, std::memcmp(up.image.green[r], down.image.green[r], 6));
        EXPECT_EQ(0, std::memcmp(up.image.blue[r], down.image.blue[r], 6));
    }
}

// With defer_planes the rows are read by unpack_rows, in bands in any
// order: the same planes as a whole read, with and without padding, top-down
// or not, the last row's padding missing; a file cut short after read()
// gives zeros where it ends, and says so.
TEST(BmpFile, DeferredRowsGiveTheSamePlanesAsAWholeRead) {
    for (int side : {6, 8})
        for (bool top_down : {false, true})
            for (int cut : {0, 2, 100}) {
                const std::string what =
                    "side " + std::to_string(side) + (top_down ? " top-down" : "") + ", cut by " + std::to_string(cut);
                const Picture p = noise_picture(side, 3);
                std::vector<uint8_t> in = encode_bmp24(p, top_down);
                const bool padded = side % 4 != 0;
                ReadWrite whole, deferred;
                if (cut == 2 && padded) in.resize(in.size() - 2);
                ASSERT_EQ(whole.read(in), 0) << what;
                deferred.image.defer_planes = true;
                ASSERT_EQ(deferred.read(in), 0) << what;
                if (cut == 100) std::filesystem::resize_file(deferred.dir.path("in.bmp"), in.size() - 100);
                for (int r0 = side - 2; r0 >= 0; r0 -= 2) deferred.image.unpack_rows(r0, r0 + 2);
                deferred.image.close_input();
                EXPECT_EQ(deferred.image.in_file, nullptr) << what;
                if (cut == 100) {
                    EXPECT_TRUE(deferred.image.cut_short()) << what;
                    const std::string held = std::to_string(in.size() - 100 - 54);
                    const std::string all = std::to_string(bmpfile::stored_row_size(side) * side);
                    EXPECT_EQ(std::string(deferred.image.error_text()),
                              "this BMP is cut short: its pixel data holds " + held + " of " + all + " bytes\n")
                        << what;
                    // The rows at the file's end are zeros, defined: the last stored row is cut.
                    const int last = top_down ? 0 : side - 1;
                    EXPECT_EQ(deferred.image.red[last][side - 1], 0) << what;
                    continue;
                }
                EXPECT_FALSE(deferred.image.cut_short()) << what;
                // The sums asked for before any band is unpacked come from
                // the file's rows, which the bands then find read.
                ReadWrite summed;
                summed.image.defer_planes = true;
                ASSERT_EQ(summed.read(in), 0) << what;
                uint64_t from_file[3], from_planes[3];
                summed.image.plane_sums(from_file, true);
                whole.image.plane_sums(from_planes, false);
                EXPECT_EQ(0, std::memcmp(from_file, from_planes, sizeof from_file)) << what;
                summed.image.unpack_rows(0, side);
                for (int r = 0; r < side; ++r) {
                    EXPECT_EQ(0, std::memcmp(whole.image.red[r], summed.image.red[r], size_t(side))) << what;
                    EXPECT_EQ(0, std::memcmp(whole.image.blue[r], summed.image.blue[r], size_t(side))) << what;
                }
                for (int r = 0; r < side; ++r) {
                    EXPECT_EQ(0, std::memcmp(whole.image.red[r], deferred.image.red[r], size_t(side))) << what;
                    EXPECT_EQ(0, std::memcmp(whole.image.green[r], deferred.image.green[r], size_t(side))) << what;
                    EXPECT_EQ(0, std::memcmp(whole.image.blue[r], deferred.image.blue[r], size_t(side))) << what;
                }
            }
}

TEST(BmpFile, PixelDataTheFileDoesNotHoldIsRefusedBeforeAnyBuffer) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* message;
    };
    const Case cases[] = {
        {"12 KB declaring 26754 x 26754", declared_square(26754, 12 * 1024 - 54),
         "this BMP is cut short: its pixel data holds 12234 of 2147383056 bytes\n"},
        {"a header and no data", declared_square(64, 0),
         "this BMP is cut short: its pixel data holds 0 of 12288 bytes\n"},
        {"short by one row", declared_square(6, 5 * 20),
         "this BMP is cut short: its pixel data holds 100 of 120 bytes\n"},
        {"short by the last padding and a byte", declared_square(6, 117),
         "this BMP is cut short: its pixel data holds 117 of 120 bytes\n"},
    };
    for (const Case& c : cases) {
        ReadWrite rw;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rw.read(c.file), -1) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
        EXPECT_STREQ(rw.image.error_text(), c.message) << c.what;
        EXPECT_EQ(rw.image.in_pixels, nullptr) << c.what;
        EXPECT_EQ(rw.image.red, nullptr) << c.what;
    }
}

TEST(BmpFile, OnlyTheLastRowsPaddingMayBeMissing) {
    ReadWrite rw;
    const Picture p = noise_picture(6, 5);
    std::vector<uint8_t> in = encode_bmp24(p);
    in.resize(in.size() - 2);  // rows of 18 bytes and 2 of padding
    ASSERT_EQ(rw.read(in), 0) << rw.image.error_text();
    ASSERT_EQ(rw.image.write(rw.dir.path("out.bmp").c_str()), 0);
    EXPECT_EQ(read_bytes(rw.dir.path("out.bmp")), encode_bmp24(p));
}

TEST(BmpFile, OwnerRefusesByTheSideBeforeAnyBuffer) {
    ReadWrite rw;
    int32_t asked = 0;
    rw.image.admit = [&asked](int32_t side) {
        asked = side;
        return std::string("No thanks\n");
    };
    EXPECT_EQ(rw.read(encode_bmp24(make_picture(6, 6))), -1);
    EXPECT_EQ(asked, 6);
    EXPECT_STREQ(rw.image.error_text(), "No thanks\n");
    EXPECT_EQ(rw.image.in_pixels, nullptr);
    // A truncated file is refused as such, before the owner is asked.
    asked = 0;
    EXPECT_EQ(rw.read(declared_square(64, 0)), -1);
    EXPECT_EQ(asked, 0);
}

TEST(BmpFile, MissingFileFailsWithoutMessage) {
    TempDir dir;
    bmpfile image;
    EXPECT_EQ(image.read(dir.path("nothing.bmp").c_str()), -1);
    EXPECT_STREQ(image.error_text(), "");
    EXPECT_EQ(image.red, nullptr);
    // The reason is the open's own, whatever the calls after it leave in errno.
    errno = EACCES;
    EXPECT_EQ(image.failure(), "cannot open: " + std::string(std::strerror(ENOENT)));
}

TEST(BmpFile, RefusesMalformedHeaders) {
    struct Case {
        const char* what;
        size_t offset;  // 32-bit field patched, or SIZE_MAX to cut the file
        uint32_t value;
        const char* message;
    };
    constexpr size_t kCut = SIZE_MAX;
    const Case cases[] = {
        {"32 bits per pixel", 28, 32, "Works only for 24bpp image\n"},
        {"8 bits per pixel", 28, 8, "Works only for 24bpp image\n"},
        {"24 bits with compression", 28, 0x00030018, "Works only for 24bpp image\n"},
        {"file of 20 bytes", kCut, 20, "this BMP is cut short: it ends in its header\n"},
        {"file of 30 bytes", kCut, 30, "this BMP is cut short: it ends in its header\n"},
        {"width 0", 18, 0, "this BMP is damaged: its header gives a size of 0 x 4 pixels\n"},
        {"negative width", 18, uint32_t(-4), "this BMP is damaged: its header gives a size of -4 x 4 pixels\n"},
        {"height 0", 22, 0, "this BMP is damaged: its header gives a size of 4 x 0 pixels\n"},
        {"most negative height", 22, 0x80000000u,
         "this BMP is damaged: its header gives a size of 4 x -2147483648 pixels\n"},
        {"not square", 22, 6, "this BMP of 4 x 6 pixels is not square, which is not supported\n"},
        {"wider than high", 18, 6, "this BMP of 6 x 4 pixels is not square, which is not supported\n"},
        {"data offset past the end", 10, 200,
         "this BMP is damaged: its pixel data would start at byte 200, outside its 102 bytes\n"},
        {"negative data offset", 10, 0x80000000u,
         "this BMP is damaged: its pixel data would start at byte -2147483648, outside its 102 bytes\n"},
    };
    for (const Case& c : cases) {
        ReadWrite rw;
        std::vector<uint8_t> in = encode_bmp24(make_picture(4, 4, {1, 2, 3}));
        if (c.offset == kCut)
            in.resize(c.value);
        else
            set32(in, c.offset, c.value);
        EXPECT_EQ(rw.read(in), -1) << c.what;
        EXPECT_STREQ(rw.image.error_text(), c.message) << c.what;
        EXPECT_EQ(rw.image.failure() + "\n", c.message) << c.what;
        EXPECT_EQ(rw.image.in_file, nullptr) << c.what;
    }
}

TEST(BmpFile, RefusesOddAndOversizedSquares) {
    struct Case {
        int32_t side;
        const char* message;
    };
    for (Case c :
         {Case{5, "this BMP of 5 x 5 pixels has an odd side, which is not supported\n"},
          Case{1, "this BMP of 1 x 1 pixels has an odd side, which is not supported\n"},
          Case{30000, "this BMP of 30000 x 30000 pixels is over 2 GB, which is not supported\n"},
          Case{0x7FFFFFFE, "this BMP of 2147483646 x 2147483646 pixels is over 2 GB, which is not supported\n"}}) {
        ReadWrite rw;
        std::vector<uint8_t> in = encode_bmp24(make_picture(4, 4));
        set32(in, 18, uint32_t(c.side));
        set32(in, 22, uint32_t(c.side));
        EXPECT_EQ(rw.read(in), -1) << c.side;
        EXPECT_STREQ(rw.image.error_text(), c.message) << c.side;
        EXPECT_EQ(rw.image.in_pixels, nullptr);
    }
}

TEST(BmpFile, FailedWriteReportsAndLeavesTheTargetAlone) {
    ReadWrite rw;
    ASSERT_EQ(rw.read(encode_bmp24(make_picture(4, 4))), 0);
    // No such folder: the file cannot be created.
    EXPECT_EQ(rw.image.write(rw.dir.path("no/such/dir/out.bmp").c_str()), -1);
    EXPECT_NE(std::string(rw.image.error_text()), "");
    // The target is a folder: written in full, but it cannot replace the target.
    const std::string target = rw.dir.path("taken");
    std::filesystem::create_directory(target);
    save_file(target + "/keep", {1, 2, 3});
    EXPECT_EQ(rw.image.write(target.c_str()), -1);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(read_bytes(target + "/keep"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rw.dir.path("")), {}), 2);  // in.bmp, taken
}

// The temporary file is made exclusively: whatever is planted at the old
// fixed name or at the names the scheme picks (a link to a file, a dangling
// link, a file) is neither followed nor touched, and none is left behind.
TEST(BmpFile, PlantedNamesBesideTheOutputAreLeftAlone) {
    static uint64_t next_name = 0;
    next_temp_name = [] { return next_name++; };
    ReadWrite rw;
    const Picture p = noise_picture(4, 8);
    ASSERT_EQ(rw.read(encode_bmp24(p)), 0);
    const std::string out = rw.dir.path("dft.bmp"), precious = rw.dir.path("precious");
    save_file(precious, {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'});
    auto name = [&](uint64_t i) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", (unsigned long long)i);
        return out + suffix;
    };
    std::filesystem::create_symlink(precious, out + ".tmp");
    std::filesystem::create_symlink(precious, name(0));
    std::filesystem::create_symlink(rw.dir.path("nowhere"), name(1));
    save_file(name(2), {1, 2, 3});
    EXPECT_EQ(rw.image.write(out.c_str()), 0) << rw.image.error_text();
    next_temp_name = nullptr;

    EXPECT_EQ(read_bytes(out), encode_bmp24(p));
    EXPECT_FALSE(std::filesystem::is_symlink(out));
    EXPECT_EQ(read_bytes(precious), (std::vector<uint8_t>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    EXPECT_FALSE(file_exists(rw.dir.path("nowhere")));
    EXPECT_EQ(read_bytes(name(2)), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::filesystem::read_symlink(name(0)), precious);
    EXPECT_FALSE(file_exists(name(3))) << "the temporary file is gone";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rw.dir.path("")), {}), 7);  // in.bmp too
}

// A name that keeps being taken ends in an error, not a loop or an overwrite.
TEST(BmpFile, NoFreeNameIsAnErrorAndTouchesNothing) {
    next_temp_name = [] { return uint64_t(7); };
    ReadWrite rw;
    ASSERT_EQ(rw.read(encode_bmp24(make_picture(4, 4))), 0);
    const std::string out = rw.dir.path("out.bmp");
    save_file(out, {42});
    save_file(out + ".0000000000000007.tmp", {9});
    EXPECT_EQ(rw.image.write(out.c_str()), -1);
    next_temp_name = nullptr;
    EXPECT_EQ(std::string(rw.image.error_text()).rfind("Cannot create file: ", 0), 0u);
    EXPECT_EQ(read_bytes(out), std::vector<uint8_t>{42});
    EXPECT_EQ(read_bytes(out + ".0000000000000007.tmp"), std::vector<uint8_t>{9});
}

}  // namespace
