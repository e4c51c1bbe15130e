// The engine's sine and cosine: correctly rounded (the double nearest the
// exact value of the double argument), by our own code, so that every
// platform and every engine gets the same bits. Only + - * / of doubles and
// integer arithmetic: no library sine, no long double, no FMA.
#pragma once

#include <cstddef>

namespace trig {

// Angles with |x| < kLargestAngle are correctly rounded (the engine's are
// below C * 26754 < 2^17.4); any other x gives NaN.
constexpr double kLargestAngle = 0x1p18;

// sin(x) and cos(x), both correctly rounded.
void sin_cos(double x, double& s, double& c);
// The same for count arguments at once: the same bits, in about half the
// time (a third with AVX2, less again with AVX-512).
void sin_cos_many(const double* x, double* s, double* c, size_t count);
// The same by a given number of lanes, for the tests: 2 (every processor),
// 4 (processors with AVX2) or 8 (AVX-512), where built; false where this one
// cannot.
bool sin_cos_many_lanes(unsigned lanes, const double* x, double* s, double* c, size_t count);

// What the fast path found before its rounding test, for the tests that try
// to break its error bound: sin(x) ~ sh + sl, cos(x) ~ ch + cl, each within
// kFastPathError of its exact value (relative); false where the fast path
// does not apply (|x| < 2^-27 or out of range).
bool fast_sin_cos(double x, double& sh, double& sl, double& ch, double& cl);
constexpr double kFastPathError = 0x1p-65;

// Whether the fast path's rounding test decides both sin(x) and cos(x): the
// hard-case search of the tests looks for the angles where it does not.
bool fast_path_decides(double x);

// The slow path alone, for the tests: the correctly rounded values by
// fixed-point arithmetic, `limbs` 32-bit words of fraction and more until
// the rounding is decided. Returns the number of fraction limbs it took.
int exact_sin_cos(double x, double& s, double& c, int limbs = 4);

}  // namespace trig
