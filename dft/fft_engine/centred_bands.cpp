// The centring of bands of bytes (centred_bands.h).
#include "centred_bands.h"

#include <algorithm>
#include <cstring>

namespace fft_engine {
namespace {

constexpr int kPrefetchRows = 16;

// Where the planes of a band go: the packed rows and each plane's channel.
template <int Planes>
struct Targets {
    uint8_t* rows;
    size_t stride;
    int channel[Planes];
    uint8_t* pixel(int r, int c) const { return rows + size_t(r) * stride + 3 * ptrdiff_t(c); }
};

// from[q * kBandRows + k]: plane q's row k of the band.
// The rows' pointers and the channels are copied into locals, which no
// store of a byte can change: otherwise each store makes the compiler load
// them again.
template <int Planes>
void transpose_into(const Targets<Planes>& t, int r0, int rs, int c0, int cs, const int16_t* const* from, int count,
                    int v0, int v1) {
    const ptrdiff_t step = 3 * ptrdiff_t(cs);
    const int16_t* rows[Planes * kBandRows];
    int channel[Planes];
    for (int q = 0; q < Planes; ++q) {
        channel[q] = t.channel[q];
        for (int k = 0; k < count; ++k) rows[q * kBandRows + k] = from[q * kBandRows + k];
    }
    // Each row is another page of the image: its line is asked for a few
    // rows ahead, which no prefetcher of the hardware does across pages.
    for (int v = v0; v < v1; ++v) {
        if (v + kPrefetchRows < v1) __builtin_prefetch(t.pixel(r0 + rs * (v + kPrefetchRows), c0), 1);
        uint8_t* const to = t.pixel(r0 + rs * v, c0);
        for (int k = 0; k < count; ++k)
            for (int q = 0; q < Planes; ++q) to[step * k + channel[q]] = uint8_t(rows[q * kBandRows + k][v]);
    }
}

template <int Planes>
void scatter(const Targets<Planes>& t, const int16_t* const* bytes, uint32_t n, uint32_t u0, uint32_t u1) {
    const int H = int(n / 2);
    const size_t stride = band_stride(n);
    auto row = [&](int q, uint32_t u) { return bytes[q] + 2 * size_t(u - u0) * stride; };
    auto mirror = [&](int q, uint32_t u) { return int(u) == H ? row(q, u) : row(q, u) + stride; };
    const uint32_t low = std::max(u0, 1u), high = std::min(u1, uint32_t(H));
    const int16_t* from[Planes * kBandRows];
    auto take = [&](uint32_t first, int count, bool mirrored) {
        for (int q = 0; q < Planes; ++q)
            for (int k = 0; k < count; ++k)
                from[q * kBandRows + k] = mirrored ? mirror(q, first + uint32_t(k)) : row(q, first + uint32_t(k));
    };
    // Columns H - u: rows H - v (v = 1 .. H) from row u, rows H + v (v < H) from row -u.
    const int left = int(u1) - int(low);
    take(low, left, false);
    transpose_into(t, H, -1, H - int(low), -1, from, left, 1, H + 1);
    take(low, left, true);
    transpose_into(t, H, 1, H - int(low), -1, from, left, 0, H);
    // Columns H + u: rows v - H (v = H .. N - 1) and rows H + v (0 < v < H), both from row u.
    const int right = int(high) - int(u0);
    take(u0, right, false);
    transpose_into(t, -H, 1, H + int(u0), 1, from, right, H, int(n));
    const int inner = int(high) - int(low);
    take(low, inner, false);
    transpose_into(t, H, 1, H + int(low), 1, from, inner, 1, H);
    for (int q = 0; q < Planes; ++q) {
        for (uint32_t u = low; u < high; ++u) t.pixel(int(n - u), H)[t.channel[q]] = uint8_t(row(q, u)[H]);
        if (int(u1) == H + 1)
            for (int v = 1; v <= H; ++v) t.pixel(H, int(n) - v)[t.channel[q]] = uint8_t(row(q, uint32_t(H))[v]);
    }
}

}  // namespace

void scatter_band(const OutputPlane* mags, const int16_t* const* bytes, int planes, uint32_t n, uint32_t u0,
                  uint32_t u1) {
    if (planes == 2) {
        scatter(Targets<2>{mags[0].rows, mags[0].stride, {mags[0].channel, mags[1].channel}}, bytes, n, u0, u1);
    } else {
        scatter(Targets<1>{mags[0].rows, mags[0].stride, {mags[0].channel}}, bytes, n, u0, u1);
    }
}

}  // namespace fft_engine
