// DIB sections: what CreateDIBSection accepts, and the pixels as a QImage.
#include "core.h"

#include <QImage>
#include <cstdlib>
#include <cstring>

namespace kelvane::core {

Bitmap::~Bitmap() { std::free(bits); }

namespace {

template <class T>
T read_at(const void* base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
  return v;
}

int shift_of(DWORD m) {
  int s = 0;
  while (m && !(m & 1)) { m >>= 1; ++s; }
  return s;
}

// 0..255 from a channel of any width, rounding.
uint32_t scale_channel(uint32_t v, DWORD mask) {
  int s = shift_of(mask);
  uint32_t max = mask >> s;
  uint32_t c = (v & mask) >> s;
  return max ? (c * 255 + max / 2) / max : 0;
}

// Pixels of `bytes` (2 or 4) little-endian bytes each, their channels picked
// out by bit masks that Qt has no format for.
QImage masked_pixels(const uchar* bits, int w, int h, qsizetype stride, int bytes, const DWORD* masks) {
  QImage img(w, h, QImage::Format_RGB32);
  if (img.isNull()) return img;  // more than Qt can allocate: nothing drawn
  for (int y = 0; y < h; ++y) {
    const uchar* src = bits + qsizetype(y) * stride;
    auto* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      uint32_t v = 0;
      for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | src[bytes * x + i];
      dst[x] = qRgb(scale_channel(v, masks[0]), scale_channel(v, masks[1]), scale_channel(v, masks[2]));
    }
  }
  return img;
}

}  // namespace

bool describe_dib(const BITMAPINFO* info, UINT usage, Bitmap& b) {
  if (!info || usage != DIB_RGB_COLORS) return false;  // palette indices need a DC palette
  const DWORD size = read_at<DWORD>(info, 0);
  int64_t width, height;
  int planes, bpp;
  DWORD compression = BI_RGB, clr_used = 0;
  bool core_header = size == sizeof(BITMAPCOREHEADER);
  if (core_header) {
    auto h = read_at<BITMAPCOREHEADER>(info, 0);
    width = h.bcWidth;
    height = h.bcHeight;
    planes = h.bcPlanes;
    bpp = h.bcBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return false;
  } else if (size == 40 || size == 52 || size == 56 || size == 108 || size == 124) {
    auto h = read_at<BITMAPINFOHEADER>(info, 0);
    width = h.biWidth;
    height = h.biHeight;
    planes = h.biPlanes;
    bpp = h.biBitCount;
    compression = h.biCompression;
    clr_used = h.biClrUsed;
  } else {
    return false;
  }
  if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN) return false;

  DWORD masks[3] = {0, 0, 0};
  size_t table_offset = size;
  if (compression == BI_RGB) {
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (bpp == 16) { masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F; }
    if (bpp == 32) { masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF; }
  } else if (compression == BI_BITFIELDS) {
    if (bpp != 16 && bpp != 32) return false;
    // The masks follow a 40-byte header; larger headers hold them inside.
    for (int i = 0; i < 3; ++i) masks[i] = read_at<DWORD>(info, 40 + 4 * i);
    if (size == 40) table_offset += 12;
    // Win32 takes masks that overlap, have gaps or reach past the pixel's
    // bits; only a channel without any bit is refused.
    for (int i = 0; i < 3; ++i)
      if (masks[i] == 0) return false;
  } else {
    return false;  // RLE, JPEG and PNG cannot back a DIB section
  }

  b.colors.clear();
  if (bpp <= 8) {
    const size_t max_entries = size_t(1) << bpp;
    // More colours than the depth holds: Win32 reads only those it can use.
    size_t entries = clr_used && clr_used < max_entries ? clr_used : max_entries;
    b.colors.assign(max_entries, 0xFF000000);
    for (size_t i = 0; i < entries; ++i) {
      uint8_t bgr[3];
      std::memcpy(bgr, reinterpret_cast<const uint8_t*>(info) + table_offset + i * (core_header ? 3 : 4), 3);
      b.colors[i] = 0xFF000000u | (uint32_t(bgr[2]) << 16) | (uint32_t(bgr[1]) << 8) | bgr[0];
    }
  }

  const uint64_t stride = ((uint64_t(width) * uint64_t(bpp) + 31) / 32) * 4;
  const uint64_t rows = height < 0 ? uint64_t(-height) : uint64_t(height);
  if (stride > 0x7FFFFFFF || rows > 0x7FFFFFFF || stride * rows > 0x7FFFFFFF) return false;

  b.width = static_cast<int>(width);
  b.height = static_cast<int>(rows);
  b.top_down = height < 0;
  b.bpp = bpp;
  b.compression = compression;
  std::memcpy(b.masks, masks, sizeof masks);
  b.stride = static_cast<size_t>(stride);
  b.size = static_cast<size_t>(stride * rows);
  b.header = BITMAPINFOHEADER{};
  b.header.biSize = sizeof(BITMAPINFOHEADER);
  b.header.biWidth = b.width;
  b.header.biHeight = static_cast<LONG>(rows);  // Win32 reports the height as positive, top-down or not
  b.header.biPlanes = 1;
  b.header.biBitCount = static_cast<WORD>(bpp);
  b.header.biCompression = compression;
  b.header.biSizeImage = static_cast<DWORD>(b.size);
  b.header.biClrUsed = bpp <= 8 ? static_cast<DWORD>(clr_used) : 0;
  return true;
}

bool dib_to_image(const Bitmap& b, const QRect& area, QImage& out) {
  if (!b.bits || area.isEmpty() || !QRect(0, 0, b.width, b.height).contains(area)) return false;
  // Only the stored rows and columns of the area are read: a section may be
  // far larger than anything drawn of it.
  const int w = area.width(), h = area.height(), x0 = area.x();
  const qsizetype stride = static_cast<qsizetype>(b.stride);
  const qsizetype first_row = b.top_down ? area.y() : b.height - area.y() - h;
  const uchar* bits = b.bits + first_row * stride;
  // Rows of the area at the section's full width, without copying.
  auto rows_as = [&](QImage::Format f) { return QImage(bits, b.width, h, stride, f); };
  QImage img;
  auto masks_are = [&](DWORD r, DWORD g, DWORD bl) { return b.masks[0] == r && b.masks[1] == g && b.masks[2] == bl; };
  switch (b.bpp) {
    case 1:
    case 8: {
      img = rows_as(b.bpp == 1 ? QImage::Format_Mono : QImage::Format_Indexed8).copy(x0, 0, w, h);
      img.setColorTable(QList<QRgb>(b.colors.begin(), b.colors.end()));
      break;
    }
    case 4: {
      // Qt has no 4-bit format: widen the nibbles to 8-bit indices.
      img = QImage(w, h, QImage::Format_Indexed8);
      if (img.isNull()) return false;  // more than Qt can allocate: nothing drawn
      for (int y = 0; y < h; ++y) {
        const uchar* src = bits + y * stride;
        uchar* dst = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
          const qsizetype c = qsizetype(x0) + x;
          dst[x] = (c & 1) ? (src[c / 2] & 0x0F) : (src[c / 2] >> 4);
        }
      }
      img.setColorTable(QList<QRgb>(b.colors.begin(), b.colors.end()));
      break;
    }
    case 16:
      if (masks_are(0x7C00, 0x03E0, 0x001F)) {
        img = rows_as(QImage::Format_RGB555).copy(x0, 0, w, h);
      } else if (masks_are(0xF800, 0x07E0, 0x001F)) {
        img = rows_as(QImage::Format_RGB16).copy(x0, 0, w, h);
      } else {
        img = masked_pixels(bits + qsizetype(x0) * 2, w, h, stride, 2, b.masks);
      }
      break;
    case 24:
      img = rows_as(QImage::Format_BGR888).copy(x0, 0, w, h);
      break;
    case 32:
      if (masks_are(0xFF0000, 0xFF00, 0xFF)) {
        // The fourth byte is not alpha in a DIB: Qt's ARGB-to-RGB conversion drops it.
        img = rows_as(QImage::Format_ARGB32).copy(x0, 0, w, h).convertToFormat(QImage::Format_RGB32);
      } else {
        img = masked_pixels(bits + qsizetype(x0) * 4, w, h, stride, 4, b.masks);
      }
      break;
    default:
      return false;
  }
  out = b.top_down ? img : img.mirrored(false, true);
  return !out.isNull();
}

}  // namespace kelvane::core
