// The fixed rearrangement of a magnitude image through the quarter-size
// scratch quad_tmp. It is not a quadrant swap: stored spectra are laid out by
// exactly these eight copies, each complete before the next reads its result.
#include "dft.h"

void Dft::centre(int** M) {
    const int N = n();
    const int H = N / 2;
    int** Q = quad_tmp;
    for (int a = 0; a < H; ++a)
        for (int b = 0; b < H; ++b) Q[a][b] = M[H - a][H - b];
    for (int a = 0; a < H; ++a)
        for (int b = 0; b < H; ++b) M[b][a] = Q[a][b];
    for (int a = H; a < N; ++a)
        for (int b = H; b < N; ++b) Q[a - H][b - H] = M[N - a][N - b];
    for (int a = 0; a < H; ++a)
        for (int b = 0; b < H; ++b) M[H + a][H + b] = Q[a][b];
    for (int a = H; a < N; ++a)
        for (int b = 0; b < H; ++b) Q[a - H][b] = M[a][b];
    for (int a = 0; a < H; ++a)
        for (int b = 0; b < H; ++b) M[H + a][b] = Q[b][a];
    for (int a = 0; a < H; ++a)
        for (int b = H; b < N; ++b) Q[a][b - H] = M[a][b];
    for (int a = 0; a < H; ++a)
        for (int b = 0; b < H; ++b) M[a][H + b] = Q[b][a];
}
