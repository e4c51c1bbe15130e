// The centring of bands of bytes (centred_bands.h).
#include "centred_bands.h"

#include <algorithm>
#include <cstring>

namespace fft_engine {
namespace {

void transpose_into(const OutputPlane& mag, int r0, int rs, int c0, int cs, const int16_t* const* from, int count,
                    int v0, int v1) {
    const ptrdiff_t step = 3 * ptrdiff_t(cs);
    for (int v = v0; v < v1; ++v) {
        uint8_t* to = mag.row(r0 + rs * v) + 3 * ptrdiff_t(c0);
        for (int k = 0; k < count; ++k) to[step * k] = uint8_t(from[k][v]);
    }
}

}  // namespace

void scatter_band(const OutputPlane& mag, const int16_t* bytes, uint32_t n, uint32_t u0, uint32_t u1) {
    const int H = int(n / 2);
    const size_t stride = band_stride(n);
    auto row = [&](uint32_t u) { return bytes + 2 * size_t(u - u0) * stride; };
    auto mirror = [&](uint32_t u) { return int(u) == H ? row(u) : row(u) + stride; };
    const uint32_t low = std::max(u0, 1u), high = std::min(u1, uint32_t(H));
    const int16_t* from[kBandRows];
    // Columns H - u: rows H - v (v = 1 .. H) from row u, rows H + v (v < H) from row -u.
    const int left = int(u1) - int(low);
    for (int k = 0; k < left; ++k) from[k] = row(low + uint32_t(k));
    transpose_into(mag, H, -1, H - int(low), -1, from, left, 1, H + 1);
    for (int k = 0; k < left; ++k) from[k] = mirror(low + uint32_t(k));
    transpose_into(mag, H, 1, H - int(low), -1, from, left, 0, H);
    // Columns H + u: rows v - H (v = H .. N - 1) and rows H + v (0 < v < H), both from row u.
    const int right = int(high) - int(u0);
    for (int k = 0; k < right; ++k) from[k] = row(u0 + uint32_t(k));
    transpose_into(mag, -H, 1, H + int(u0), 1, from, right, H, int(n));
    const int inner = int(high) - int(low);
    for (int k = 0; k < inner; ++k) from[k] = row(low + uint32_t(k));
    transpose_into(mag, H, 1, H + int(low), 1, from, inner, 1, H);
    for (uint32_t u = low; u < high; ++u) mag.set_byte(int(n - u), H, uint8_t(row(u)[H]));
    if (int(u1) == H + 1)
        for (int v = 1; v <= H; ++v) mag.set_byte(H, int(n) - v, uint8_t(row(uint32_t(H))[v]));
}

}  // namespace fft_engine
