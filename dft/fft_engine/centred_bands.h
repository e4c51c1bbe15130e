// A band of rows of one plane's bytes to their centred places in the
// magnitude image (centring.h), by 4 x 4 transposes in vectors: the rows u
// of the spectrum are columns of the centred image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "definition_steps.h"

namespace fft_engine {

// One plane's bytes in the output picture's packed rows (three bytes a
// pixel, its own at `channel`): the engine writes each byte there once, at
// its centred place, and keeps no image of magnitudes.
struct OutputPlane {
    uint8_t* rows;  // row r at rows + r * stride
    size_t stride;
    int channel;
    uint8_t* row(int r) const { return rows + size_t(r) * stride + size_t(channel); }
    void set(int r, int c, int m) const { set_byte(r, c, uint8_t(output_byte(m))); }
    void set_byte(int r, int c, uint8_t b) const { row(r)[3 * size_t(c)] = b; }
};

// Plane p's bytes in the packed rows of an n x n picture: in the channel
// that shows it (definition_steps.h), a pixel's bytes being blue, green,
// red (bmpfile's order).
inline OutputPlane output_plane(uint8_t* rows, uint32_t n, int plane) {
    return {rows, 3 * size_t(n), 2 - shown_channel(plane)};
}

// Rows u of a band that go to their centred places together: at most
// kBandRows; half as many on a large team, whose bands (a few hundred KiB a
// thread) would otherwise add up to a sizeable part of the peak, and where
// the shorter bands cost no time (on one thread they cost some 5 %).
constexpr uint32_t kBandRows = 16;
inline uint32_t band_rows(unsigned threads) { return threads > 8 ? kBandRows / 2 : kBandRows; }

// The rows of a band of bytes, a cache line apart from a multiple of 4 KiB:
// the band is read down its columns, and rows 4 KiB apart would all fall
// into the same few places of the first-level cache.
inline size_t band_stride(uint32_t n) { return size_t(n) + 16; }

// The bytes of rows u0 <= u < u1 <= n / 2 + 1 of `planes` planes (one or
// two, in the same packed rows, each its own channel) to their centred
// places (centred_places): plane q's row u at bytes[q] + 2 (u - u0)
// band_stride(n), row n - u right after it. They are columns n / 2 - u and
// n / 2 + u of the image, so the band goes in row by row, a stretch of
// columns at a time, every plane's byte of a pixel with the others:
// mag[r0 + rs v][c0 + cs k] = from[k][v] for k < count and v0 <= v < v1
// (rs, cs = +1 or -1): a transpose, a row of the image at a time, the band's
// few rows read down a cache line at a time. Each row of the image is met
// once for all the planes: in a large picture each meeting is a miss of the
// cache and of the address translation.
// Cost: the band's 2 (u1 - u0) n bytes a plane, each stored once.
void scatter_band(const OutputPlane* mags, const int16_t* const* bytes, int planes, uint32_t n, uint32_t u0,
                  uint32_t u1);

}  // namespace fft_engine
