// The centring as eight steps. Each step copies between the image m and the
// quarter-size scratch q, reading one and writing the other, so the rows of
// a step may be split among threads at will; but step s + 1 reads what step s
// wrote, so a step must be complete before the next starts.
#pragma once

constexpr int kCentringSteps = 8;

// Runs iterations [i0, i1) of the outer loop of step `step` (0-based) for an
// n x n image; every step's outer loop has n / 2 iterations.
void centring_step(int step, int** m, int** q, int n, int i0, int i1);
