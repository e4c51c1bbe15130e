// CreateDIBSection accepts what a Windows DIB section accepts, each format
// is drawn to known pixels, and inconsistent descriptions are refused.
#include "test_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using namespace kelvane::headless;

namespace {

RGBQUAD q(uint32_t rgb) {
  return RGBQUAD{BYTE(rgb & 0xFF), BYTE((rgb >> 8) & 0xFF), BYTE((rgb >> 16) & 0xFF), 0};
}

struct Format {
  const char* name;
  BITMAPINFOHEADER header;
  std::vector<RGBQUAD> colors;
  std::vector<DWORD> masks;
  std::vector<uint8_t> bits;
  std::vector<uint32_t> expected;  // top-down, row by row, 0xRRGGBB
};

std::vector<Format> formats() {
  auto hdr = [](LONG w, LONG h, WORD bpp, DWORD compression = BI_RGB, DWORD used = 0) {
    return BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, bpp, compression, 0, 0, 0, used, 0};
  };
  return {
      {"1 bit, bottom-up", hdr(3, 2, 1), {q(0x102030), q(0xF0E0D0)}, {},
       {0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0},
       {0x102030, 0xF0E0D0, 0x102030, 0xF0E0D0, 0x102030, 0xF0E0D0}},
      {"4 bits, 3 colours used", hdr(3, -2, 4, BI_RGB, 3), {q(0xFF0000), q(0x00FF00), q(0x0000FF)}, {},
       {0x01, 0x20, 0, 0, 0x21, 0x00, 0, 0},
       {0xFF0000, 0x00FF00, 0x0000FF, 0x0000FF, 0x00FF00, 0xFF0000}},
      {"8 bits, top-down, 4 colours used", hdr(2, -2, 8, BI_RGB, 4), {q(0x000000), q(0x112233), q(0x445566), q(0x778899)}, {},
       {1, 2, 0, 0, 3, 0, 0, 0},
       {0x112233, 0x445566, 0x778899, 0x000000}},
      {"16 bits 5-5-5", hdr(2, 1, 16), {}, {}, {0x00, 0x7C, 0xFF, 0x7F}, {0xFF0000, 0xFFFFFF}},
      {"16 bits bit fields 5-6-5", hdr(2, 1, 16, BI_BITFIELDS), {}, {0xF800, 0x07E0, 0x001F},
       {0xE0, 0x07, 0x1F, 0x00}, {0x00FF00, 0x0000FF}},
      {"16 bits bit fields 4-4-4", hdr(2, 1, 16, BI_BITFIELDS), {}, {0x0F00, 0x00F0, 0x000F},
       {0x80, 0x0F, 0xF0, 0x00}, {0xFF8800, 0x00FF00}},
      {"24 bits, bottom-up", hdr(2, 2, 24), {}, {},
       {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0},
       {0x090807, 0x0C0B0A, 0x030201, 0x060504}},
      {"24 bits, top-down", hdr(1, -2, 24), {}, {}, {1, 2, 3, 0, 4, 5, 6, 0}, {0x030201, 0x060504}},
      {"32 bits, fourth byte ignored", hdr(2, 1, 32), {}, {}, {0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44, 0x80},
       {0x112233, 0x445566}},
      {"32 bits bit fields, blue high", hdr(2, 1, 32, BI_BITFIELDS), {}, {0x000000FF, 0x0000FF00, 0x00FF0000},
       {0x11, 0x22, 0x33, 0x00, 0x44, 0x55, 0x66, 0x00}, {0x112233, 0x445566}},
  };
}

}  // namespace

TEST(DibSection, EachFormatIsDrawnToKnownPixels) {
  TestWindow w;
  for (const Format& f : formats()) {
    SCOPED_TRACE(f.name);
    if (w.bitmap) DeleteObject(w.bitmap);
    w.bitmap = make_dib(f.header, f.colors, f.bits, f.masks);
    ASSERT_TRUE(w.bitmap);
    BITMAP bm;
    ASSERT_EQ(GetObjectW(w.bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, f.header.biWidth);
    EXPECT_EQ(bm.bmHeight, std::abs(f.header.biHeight));
    EXPECT_EQ(bm.bmWidthBytes % 4, 0);
    int paints = w.paints;
    InvalidateRect(w.hwnd, nullptr, TRUE);
    ASSERT_TRUE(pump_until([&] { return w.paints > paints; }));
    Pixels p = client_pixels(w.hwnd);
    int width = f.header.biWidth;
    for (size_t i = 0; i < f.expected.size(); ++i) {
      int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
      EXPECT_EQ(rgb_of(p.at(x, y)), f.expected[i]) << "pixel " << x << "," << y;
    }
    EXPECT_EQ(rgb_of(p.at(width, 0)), 0xFFFFFFu);
  }
}

TEST(DibSection, BufferSizeAndHeaderAreThoseOfTheDescription) {
  BITMAPINFOHEADER h{sizeof h, 5, -3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_TRUE(b);
  ASSERT_TRUE(bits);
  DIBSECTION ds;
  ASSERT_EQ(GetObjectW(b, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);  // 15 bytes rounded up to 32 bits
  EXPECT_EQ(ds.dsBm.bmHeight, 3);
  EXPECT_EQ(ds.dsBmih.biHeight, 3);  // reported positive, as Win32 does
  EXPECT_EQ(ds.dsBmih.biSizeImage, 48u);
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(static_cast<uint8_t*>(bits)[i], 0) << "starts zeroed";
  EXPECT_EQ(GetObjectW(b, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
  DeleteObject(b);
}

TEST(DibSection, InconsistentDescriptionsAreRefused) {
  auto hdr = [](LONG w, LONG h, WORD bpp, DWORD compression = BI_RGB) {
    return BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, bpp, compression, 0, 0, 0, 0, 0};
  };
  struct Case {
    const char* name;
    BITMAPINFOHEADER h;
    std::vector<DWORD> after;  // masks or colour table following the header
    UINT usage = DIB_RGB_COLORS;
  };
  std::vector<Case> cases = {
      {"two planes", [&] { auto h = hdr(2, 2, 24); h.biPlanes = 2; return h; }(), {}},
      {"zero width", hdr(0, 2, 24), {}},
      {"negative width", hdr(-2, 2, 24), {}},
      {"zero height", hdr(2, 0, 24), {}},
      {"height INT_MIN", hdr(2, INT32_MIN, 24), {}},
      {"2 bits", hdr(2, 2, 2), {}},
      {"0 bits", hdr(2, 2, 0), {}},
      {"bit fields at 24 bits", hdr(2, 2, 24, BI_BITFIELDS), {0xFF0000, 0xFF00, 0xFF}},
      {"RLE8", hdr(2, 2, 8, BI_RLE8), {}},
      {"JPEG", hdr(2, 2, 0, BI_JPEG), {}},
      {"PNG", hdr(2, 2, 0, BI_PNG), {}},
      {"header size 20", [&] { auto h = hdr(2, 2, 24); h.biSize = 20; return h; }(), {}},
      {"header size 0", [&] { auto h = hdr(2, 2, 24); h.biSize = 0; return h; }(), {}},
      {"size overflows 31 bits", hdr(0x7FFFFFFF, 0x7FFFFFFF, 32), {}},
      {"row overflows 31 bits", hdr(1 << 29, 1, 32), {}},
      {"rows times stride overflow", hdr(65536, 65536, 32), {}},
      {"a zero mask", hdr(2, 2, 16, BI_BITFIELDS), {0xF800, 0, 0x1F}},
      {"palette indices", hdr(2, 2, 8), {}, DIB_PAL_COLORS},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> info(sizeof c.h + 4 * std::max<size_t>(c.after.size(), 256));
    std::memcpy(info.data(), &c.h, sizeof c.h);
    if (!c.after.empty()) std::memcpy(info.data() + sizeof c.h, c.after.data(), 4 * c.after.size());
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), c.usage, &bits, nullptr, 0),
              nullptr)
        << c.name;
    EXPECT_EQ(bits, nullptr) << c.name;
  }
  void* bits = nullptr;
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);

  // Descriptions that look odd but that Win32 takes all the same.
  const Case accepted[] = {
      {"more colours than 8 bits hold", [&] { auto h = hdr(2, 2, 8); h.biClrUsed = 257; return h; }(), {}},
      {"more colours than 1 bit holds", [&] { auto h = hdr(2, 2, 1); h.biClrUsed = 3; return h; }(), {0, 0, 0}},
      {"overlapping masks", hdr(2, 2, 16, BI_BITFIELDS), {0xF800, 0x0FE0, 0x1F}},
      {"a mask with a gap", hdr(2, 2, 32, BI_BITFIELDS), {0xFF00FF, 0xFF00, 0xFF000000}},
      {"a 16-bit mask beyond 16 bits", hdr(2, 2, 16, BI_BITFIELDS), {0x1F0000, 0x07E0, 0x1F}},
  };
  for (const Case& c : accepted) {
    std::vector<uint8_t> info(sizeof c.h + 4 * std::max<size_t>(c.after.size(), 256));
    std::memcpy(info.data(), &c.h, sizeof c.h);
    if (!c.after.empty()) std::memcpy(info.data() + sizeof c.h, c.after.data(), 4 * c.after.size());
    void* accepted_bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), c.usage, &accepted_bits, nullptr, 0);
    EXPECT_NE(b, nullptr) << c.name;
    EXPECT_NE(accepted_bits, nullptr) << c.name;
    if (b) DeleteObject(b);
  }
}

TEST(DibSection, OldStyleCoreHeaderWithItsThreeByteColourTable) {
  struct {
    BITMAPCOREHEADER h{sizeof(BITMAPCOREHEADER), 2, 1, 1, 1};
    uint8_t table[6] = {0x30, 0x20, 0x10, 0xC0, 0xB0, 0xA0};
  } info;
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_TRUE(b);
  static_cast<uint8_t*>(bits)[0] = 0b01000000;
  TestWindow w;
  w.bitmap = b;
  InvalidateRect(w.hwnd, nullptr, TRUE);
  int paints = w.paints;
  ASSERT_TRUE(pump_until([&] { return w.paints > paints; }));
  Pixels p = client_pixels(w.hwnd);
  EXPECT_EQ(rgb_of(p.at(0, 0)), 0x102030u);
  EXPECT_EQ(rgb_of(p.at(1, 0)), 0xA0B0C0u);
}

// Painting converts only what lands in the window: sections of a few rows
// and a great width, or the other way round, paint at once.
TEST(DibSection, ASectionFarLargerThanTheWindowPaintsWhatShows) {
  struct Case {
    const char* name;
    BITMAPINFOHEADER h;
    std::vector<DWORD> after;  // masks or colours
    size_t top_row_offset;     // where the top row is stored
    std::vector<uint8_t> top_row;
    uint32_t first, second;    // the two leftmost pixels of the top row
  };
  auto hdr = [](LONG w, LONG h, WORD bpp, DWORD compression = BI_RGB, DWORD used = 0) {
    return BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, bpp, compression, 0, 0, 0, used, 0};
  };
  const Case cases[] = {
      // Found by fuzzing: more than Qt can hold as one image, which was
      // converted whole, through a null scan line.
      {"4 bits, 1476395011 wide, top-down", hdr(0x58000003, -2, 4, BI_RGB, 2), {0x112233, 0x445566}, 0, {0x10},
       0x445566, 0x112233},
      // Found by fuzzing: 4 GB taken at every paint to convert it whole.
      {"16 bits 4-4-4, 2^28 high", hdr(2, 1 << 28, 16, BI_BITFIELDS), {0x0F00, 0x00F0, 0x000F},
       (size_t(1) << 28) * 4 - 4, {0x00, 0x0F, 0xF0, 0x00}, 0xFF0000, 0x00FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> info(sizeof c.h + 4 * c.after.size());
    std::memcpy(info.data(), &c.h, sizeof c.h);
    std::memcpy(info.data() + sizeof c.h, c.after.data(), 4 * c.after.size());
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!b) continue;  // Win32 may refuse a section this large: nothing to paint then
    std::memcpy(static_cast<uint8_t*>(bits) + c.top_row_offset, c.top_row.data(), c.top_row.size());
    TestWindow w;
    w.bitmap = b;
    const auto start = std::chrono::steady_clock::now();
    InvalidateRect(w.hwnd, nullptr, TRUE);
    int paints = w.paints;
    ASSERT_TRUE(pump_until([&] { return w.paints > paints; }));
    Pixels p = client_pixels(w.hwnd);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(rgb_of(p.at(0, 0)), c.first);
    EXPECT_EQ(rgb_of(p.at(1, 0)), c.second);
  }
}
