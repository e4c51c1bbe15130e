// The fixed rearrangement of a magnitude image through the quarter-size
// scratch quad_tmp. It is not a quadrant swap: stored spectra are laid out by
// exactly these eight copies, each complete before the next reads its result.
#include "centring.h"

#include <algorithm>

#include "dft.h"

namespace {
// The transposing steps in bands of this many rows or columns, so that the
// lines they read across rows stay in the cache while they are used. A
// step's copies may come in any order: it reads one matrix, writes the other.
constexpr int kTile = 16;
}  // namespace

void centring_step(int step, int** M, int** Q, int N, int i0, int i1) {
    const int H = N / 2;
    switch (step) {
    case 0:
        for (int a = i0; a < i1; ++a)
            for (int b = 0; b < H; ++b) Q[a][b] = M[H - a][H - b];
        break;
    case 1:
        for (int a0 = i0; a0 < i1; a0 += kTile)
            for (int b = 0; b < H; ++b)
                for (int a = a0; a < std::min(a0 + kTile, i1); ++a) M[b][a] = Q[a][b];
        break;
    case 2:
        for (int a = H + i0; a < H + i1; ++a)
            for (int b = H; b < N; ++b) Q[a - H][b - H] = M[N - a][N - b];
        break;
    case 3:
        for (int a = i0; a < i1; ++a)
            for (int b = 0; b < H; ++b) M[H + a][H + b] = Q[a][b];
        break;
    case 4:
        for (int a = H + i0; a < H + i1; ++a)
            for (int b = 0; b < H; ++b) Q[a - H][b] = M[a][b];
        break;
    case 5:
        for (int b0 = 0; b0 < H; b0 += kTile)
            for (int a = i0; a < i1; ++a)
                for (int b = b0; b < std::min(b0 + kTile, H); ++b) M[H + a][b] = Q[b][a];
        break;
    case 6:
        for (int a = i0; a < i1; ++a)
            for (int b = H; b < N; ++b) Q[a][b - H] = M[a][b];
        break;
    case 7:
        for (int b0 = 0; b0 < H; b0 += kTile)
            for (int a = i0; a < i1; ++a)
                for (int b = b0; b < std::min(b0 + kTile, H); ++b) M[a][H + b] = Q[b][a];
        break;
    }
}

void centring_phase(int phase, int** M, int** Q, int N, int i0, int i1) {
    const int H = N / 2;
    switch (phase) {
    case 0:
    case 1:
        centring_step(phase, M, Q, N, i0, i1);
        break;
    case 2:
        // Steps 2 and 3 at once: the bottom-right quadrant M[H + i][H + k]
        // takes M[H - i][H - k] straight, without Q. It reads rows and
        // columns up to H and writes them from H, so no value is written
        // before it is read but (H, H), which is its own.
        for (int i = i0; i < i1; ++i) {
            const int* from = M[H - i];
            int* to = M[H + i];
            for (int k = 0; k < H; ++k) to[H + k] = from[H - k];
        }
        break;
    case 3:
        // Steps 4 to 7, transposes in place: bottom-left M[H + i][k] <->
        // M[H + k][i] and top-right M[i][H + k] <-> M[k][H + i]; each pair by
        // the iteration of its larger index i, in bands of k.
        for (int k0 = 0; k0 < H; k0 += kTile)
            for (int i = std::max(i0, k0); i < i1; ++i)
                for (int k = k0; k < std::min(k0 + kTile, i); ++k) {
                    std::swap(M[H + i][k], M[H + k][i]);
                    std::swap(M[i][H + k], M[k][H + i]);
                }
        break;
    }
}

void Dft::centre(int** M) {
    const int N = n();
    for (int step = 0; step < kCentringSteps; ++step) centring_step(step, M, quad_tmp, N, 0, N / 2);
}

// From the steps, with H = n / 2: the top-left quadrant takes (H - b, H - a)
// for its place (a, b); the top-right one (b - H, H + a); the bottom-left
// one (H + b, a - H); the bottom-right one (b - H, a - H) except along its
// first row and column, which take (H, N - b) and (N - a, H). Read here
// source by source.
int centred_places(int u, int v, int n, int* rows, int* cols) {
    const int H = n / 2;
    int count = 0;
    auto put = [&](int r, int c) {
        rows[count] = r;
        cols[count] = c;
        ++count;
    };
    if (u >= 1 && u <= H && v >= 1 && v <= H) put(H - v, H - u);
    if (u < H && v >= H) put(v - H, H + u);
    if (u >= H && v < H) put(H + v, u - H);
    if (u >= 1 && u < H && v >= 1 && v < H) put(H + v, H + u);
    if (u >= 1 && u < H && v == H) put(n - u, H);
    if (u == H && v >= 1 && v <= H) put(H, n - v);
    return count;
}

KeptColumns centring_keeps(int u, int n) {
    const int H = n / 2;
    if (u == 0) return {H, n};
    if (u < H) return {1, n};
    if (u == H) return {0, H + 1};
    return {0, H};
}
