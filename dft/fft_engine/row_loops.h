// The fft engine's loops over whole rows, each a plain loop that
// vectorises: lanes are separate values, and without FMA every lane's
// product and sum round as the scalar ones do. Costs are per call, n the
// row's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dft.h"
#include "error_bounds.h"

namespace fft_engine {

// The engine's one complex value (a spectrum value's two doubles), by a
// short name for these loops.
using Cx = ::Complex;

// y = a + i b with a and b real: F[a](k) and F[b](k) from P = Y(k) and
// Q = Y(-k): (P + conj Q) / 2 and (P - conj Q) / 2i.
inline Cx real_part_of(Cx P, Cx Q) { return {(P.re + Q.re) * 0.5, (P.im - Q.im) * 0.5}; }
inline Cx imaginary_part_of(Cx P, Cx Q) { return {(P.im + Q.im) * 0.5, -(P.re - Q.re) * 0.5}; }
// sum_t (fr + i fi)[t] (wr + i wi)[t] over t < n, in four lanes (any order
// of the sum meets the bound of ramp_error).
typedef double Lanes __attribute__((vector_size(16)));
inline Lanes lanes_at(const double* p) {
    Lanes l;
    std::memcpy(&l, p, sizeof l);
    return l;
}
inline Cx ramp_dot(const double* fr, const double* fi, const double* wr, const double* wi, uint32_t n) {
    Lanes ar0 = {0, 0}, ar1 = {0, 0}, ai0 = {0, 0}, ai1 = {0, 0};
    uint32_t t = 0;
    for (; t + 4 <= n; t += 4) {
        const Lanes a0 = lanes_at(fr + t), b0 = lanes_at(fi + t), c0 = lanes_at(wr + t), d0 = lanes_at(wi + t);
        const Lanes a1 = lanes_at(fr + t + 2), b1 = lanes_at(fi + t + 2), c1 = lanes_at(wr + t + 2),
                    d1 = lanes_at(wi + t + 2);
        ar0 += a0 * c0 - b0 * d0;
        ai0 += a0 * d0 + b0 * c0;
        ar1 += a1 * c1 - b1 * d1;
        ai1 += a1 * d1 + b1 * c1;
    }
    for (; t < n; ++t) {
        ar0[0] += fr[t] * wr[t] - fi[t] * wi[t];
        ai0[0] += fr[t] * wi[t] + fi[t] * wr[t];
    }
    return {(ar0[0] + ar0[1]) + (ar1[0] + ar1[1]), (ai0[0] + ai0[1]) + (ai1[0] + ai1[1])};
}

// Rows u and -u of the first estimates X1 = F + i delta u A, in place of
// the pair's transform (rows (ur, ui) and (br, bi)): F[x] = (P + conj Q) / 2,
// F[j x] = scale (P - conj Q) / 2i, and the outputs (u, v) and (-u, -v)
// both come from the two values P(u, v) and Q = P(-u, -v) alone, so each
// step reads two places and writes the same two. u != -u: two rows.
// X1 at the place of P, Q its mirror value (times scale: exact).
inline Cx first_estimate(Cx P, Cx Q, double u, double delta, double scale) {
    const Cx F = real_part_of(P, Q), a = imaginary_part_of(P, Q);
    return {F.re - delta * (u * (a.im * scale)), F.im + delta * (u * (a.re * scale))};
}

// One row's sums: sum x, sum c x, sum c^2 x, sum x^2 and sum c^2 x^2 (5n steps).
void row_sums_of(const uint8_t* row, uint32_t n, long double* out);
// sum_c |row[c] - m| (m <= 255), exact.
uint64_t row_spread(const uint8_t* row, uint32_t n, uint32_t m);
// Rows u and ubar of the first estimates in place (4n steps), and the same
// for a row that is its own mirror.
void first_estimates(double* __restrict ur, double* __restrict ui, double* __restrict br, double* __restrict bi, int n,
                     double u, double ubar, double delta, double scale);
void first_estimates_own_mirror(double* re, double* im, int n, double u, double delta, double scale);
// Rows u and -u of two planes paired as a + i b apart (4n steps).
void unpair_rows(const double* ur, const double* ui, const double* br, const double* bi, int n, bool own_mirror,
                 double* const* out);
// The picture bytes of outputs [v0, v1) of a row, -1 where the bound cannot decide (v1 - v0 steps).
int decide_row(const double* xre, const double* xim, Poly b, int v0, int v1, int n, int16_t* __restrict out);
// The same with the first estimate's bound output by output (FirstRowBound):
// column_zero, column_peak, column_root and weights (|w_v|) indexed by v.
int decide_row_first(const double* xre, const double* xim, const FirstRowBound& b, const double* column_zero,
                     const double* column_peak, const double* column_root, const double* weights, int v0, int v1, int n,
                     int16_t* __restrict out);
// peak[v] = max(peak[v], |row[v]|^2), and energy[v] += |row[v]|^2 rounded up
// to a multiple of unit (a power of two), so that the sums are exact in any
// order while they stay below 2^53 unit (n steps).
void note_row_peaks(const double* re, const double* im, uint32_t n, double unit, double* __restrict peak,
                    double* __restrict energy);
// The sums of a row of moduli, and the moduli of a pair's row first (n steps each).
void modulus_sums(const double* mod, uint32_t n, double& weighted, double& total);
void row_moduli(const double* pr, const double* pi, const double* qr, const double* qi, uint32_t n,
                double* __restrict mod, double& weighted, double& total);
// A row of a real plane's column spectrum from half a transform (n steps).
void unpair_halves(double* __restrict ur, double* __restrict ui, const double* __restrict br,
                   const double* __restrict bi, uint32_t n, double* __restrict mod);
void unpair_halves_own_mirror(double* re, double* im, uint32_t n, double* mod);
// Row k's terms of the column parts of m outputs (corrections.cpp): output
// i adds F(k, col[i]) w[base[i]] to (ar[i], ai[i]), with w = (wr, wi) the
// ramp weights from place k on, and F the row (pr, pi) itself (part -1) or
// one part of the pair against its mirror row (qr, qi) at -col[i]: red's
// for part 0, green's for part 1. 8 steps an output.
void column_terms(const double* pr, const double* pi, const double* qr, const double* qi, uint32_t n, int part,
                  const uint32_t* col, const uint32_t* base, size_t m, const double* wr, const double* wi,
                  double* __restrict ar, double* __restrict ai);
// Row -u of a real plane's spectrum from row u (n steps).
void mirror_row(const double* __restrict ur, const double* __restrict ui, double* __restrict br, double* __restrict bi,
                uint32_t n);

}  // namespace fft_engine
