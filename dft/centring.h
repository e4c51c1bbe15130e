// The centring as eight steps. Each step copies between the image m and the
// quarter-size scratch q, reading one and writing the other, so the rows of
// a step may be split among threads at will; but step s + 1 reads what step s
// wrote, so a step must be complete before the next starts.
#pragma once

constexpr int kCentringSteps = 8;

// Runs iterations [i0, i1) of the outer loop of step `step` (0-based) for an
// n x n image; every step's outer loop has n / 2 iterations.
void centring_step(int step, int** m, int** q, int n, int i0, int i1);

// The same rearrangement in three phases of copies, fewer passes over the
// image: phase 0 is step 0 (q from the top-left region of m); phase 1
// makes the top-left quadrant (step 1) and the bottom-right one (steps 2
// and 3, whose values are all in q by then) from q; phase 2 transposes the
// bottom-left and the top-right quadrants in place (steps 4 to 7). Outer
// loops of n / 2 iterations as above, split among threads at will; each
// phase complete before the next starts. The same result as the eight steps
// for every even n (tested).
constexpr int kCentringPhases = 3;
void centring_phase(int phase, int** m, int** q, int n, int i0, int i1);
