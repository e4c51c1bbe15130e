// The centring as eight steps. Each step copies between the image m and the
// quarter-size scratch q, reading one and writing the other, so the rows of
// a step may be split among threads at will; but step s + 1 reads what step s
// wrote, so a step must be complete before the next starts.
#pragma once

constexpr int kCentringSteps = 8;

// Runs iterations [i0, i1) of the outer loop of step `step` (0-based) for an
// n x n image; every step's outer loop has n / 2 iterations.
void centring_step(int step, int** m, int** q, int n, int i0, int i1);

// The same rearrangement in four phases of copies, fewer passes over the
// image: steps 0 and 1 as they are; then steps 2 and 3 as one copy within
// the image; then steps 4 to 7 as transposes of the bottom-left and the
// top-right quadrants in place. Outer loops of n / 2 iterations as above,
// split among threads at will; each phase complete before the next starts.
// The same result as the eight steps for every even n (tested).
constexpr int kCentringPhases = 4;
void centring_phase(int phase, int** m, int** q, int n, int i0, int i1);

// Where the centring puts one value: output (u, v) of an n x n image goes
// to row rows[i], column cols[i] of the centred image, i < the count
// returned. The count is 0 to 3: the centring keeps some values twice or
// three times and drops others (most of the quadrant u, v > n / 2), since
// the magnitudes of a real picture's spectrum are symmetric. Every place of
// the centred image has exactly one source (tested against the steps).
int centred_places(int u, int v, int n, int* rows, int* cols);

// The columns v of row u that the centring keeps: [first, end).
struct KeptColumns {
    int first, end;
};
KeptColumns centring_keeps(int u, int n);
