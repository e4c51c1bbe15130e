// The output picture: the centred magnitude images as the picture's planes,
// and their packed rows.
#include <algorithm>

#include "centring.h"
#include "dft.h"
#include "matrix.h"
#include "worker_pool.h"

namespace {

// One row of the output planes from the magnitudes that each shows. The
// rows do not overlap, so that the loop vectorises.
void fill_row(const int* __restrict r, const int* __restrict g, const int* __restrict b, int width,
              uint8_t* __restrict red, uint8_t* __restrict green, uint8_t* __restrict blue) {
    for (int t = 0; t < width; ++t) {
        red[t] = uint8_t(output_byte(r[t]));
        green[t] = uint8_t(output_byte(g[t]));
        blue[t] = uint8_t(output_byte(b[t]));
    }
}

}  // namespace

void Dft::fill_planes(int o0, int o1) {
    int** const planes[3] = {mag_r, mag_g, mag_b};
    int** shown[3];  // by channel: red, green, blue
    for (int p = 0; p < 3; ++p) shown[shown_channel(p)] = planes[p];
    for (int o = o0; o < o1; ++o)
        fill_row(shown[0][o], shown[1][o], shown[2][o], image->width, image->red[o], image->green[o], image->blue[o]);
}

void Dft::finish_alone() {
    const int N = n();
    centre(mag_r);
    centre(mag_g);
    centre(mag_b);
    fill_planes(0, N);
    image->pack_rows(0, N);
}

namespace {

// Scratch of the centring for one plane, released however the centring ends.
struct QuarterScratch {
    int** rows = nullptr;
    int side;
    explicit QuarterScratch(int side_) : side(side_) {
        try {
            allocate_matrix(rows, side, side);
        } catch (...) {
            release_matrix(rows, side);  // no destructor runs for a constructor that throws
            throw;
        }
    }
    ~QuarterScratch() { release_matrix(rows, side); }
    QuarterScratch(const QuarterScratch&) = delete;
    QuarterScratch& operator=(const QuarterScratch&) = delete;
};

// Rows of a centring or fill item: enough that neighbouring items seldom
// write the same cache line in the transposing steps.
constexpr int kRowsPerItem = 32;

}  // namespace

// Each plane gets a scratch of its own (quad_tmp serves red), so that one
// phase of the team runs a step on all three planes. The engines' large
// working storage is gone by now, which leaves room for the two extra
// scratches.
bool Dft::finish_on(WorkerPool& team) {
    const int N = n(), H = N / 2;
    QuarterScratch green(H), blue(H);
    int** images[3] = {mag_r, mag_g, mag_b};
    int** scratch[3] = {quad_tmp, green.rows, blue.rows};
    const size_t items = size_t(H + kRowsPerItem - 1) / kRowsPerItem;
    // A stop is heard until the planes are written: the centring changes
    // only the magnitude images.
    for (int phase = 0; phase < kCentringPhases; ++phase) {
        if (!team.run(3 * items, cancel, [&](size_t i, unsigned) {
                const int p = int(i % 3), i0 = int(i / 3) * kRowsPerItem;
                centring_phase(phase, images[p], scratch[p], N, i0, std::min(i0 + kRowsPerItem, H));
            }))
            return false;
    }
    return fill_on(team);
}

bool Dft::make_planes_on(WorkerPool& team) {
    const int N = n();
    if (!team.run(size_t(N + kRowsPerItem - 1) / kRowsPerItem, cancel, [&](size_t i, unsigned) {
            const int o0 = int(i) * kRowsPerItem;
            image->unpack_rows(o0, std::min(o0 + kRowsPerItem, N));
        }))
        return false;
    return planes_made();
}

bool Dft::planes_from_output_rows(WorkerPool& team) {
    if (!output_planes) return true;
    const int N = n();
    const size_t row_bytes = 3 * size_t(N);
    team.run(size_t(N + kRowsPerItem - 1) / kRowsPerItem, nullptr, [&](size_t i, unsigned) {
        const int o0 = int(i) * kRowsPerItem, o1 = std::min(o0 + kRowsPerItem, N);
        for (int o = o0; o < o1; ++o) {
            const uint8_t* __restrict from = image->out_pixels + row_bytes * size_t(o);
            uint8_t* __restrict red = image->red[o];
            uint8_t* __restrict green = image->green[o];
            uint8_t* __restrict blue = image->blue[o];
            for (int c = 0; c < N; ++c) {
                blue[c] = from[3 * c];
                green[c] = from[3 * c + 1];
                red[c] = from[3 * c + 2];
            }
        }
    });
    return true;
}

bool Dft::fill_on(WorkerPool& team) {
    const int N = n();
    team.run(size_t(N + kRowsPerItem - 1) / kRowsPerItem, nullptr, [&](size_t i, unsigned) {
        const int o0 = int(i) * kRowsPerItem, o1 = std::min(o0 + kRowsPerItem, N);
        fill_planes(o0, o1);
        image->pack_rows(o0, o1);
    });
    return true;
}
