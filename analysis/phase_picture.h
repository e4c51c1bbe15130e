// The phase of the centred spectrum as a picture: each value X's argument
// phi = arg X, -pi..pi, as the level round(255 (phi + pi) / (2 pi)) (ties to
// even), 0 and 255 both standing for pi. A value whose imaginary part is zero
// (of either sign) has phase 0 when its real part is positive or zero (level
// 128) and pi when negative (level 255), as np.angle of a real number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "spectrum.h"

namespace analysis {

// H x W pixels of planes() levels each, interleaved (the planes within each
// pixel), the top row first, in the centred layout. Rows shared among
// `threads` threads (0: every core); the same levels whatever the count.
std::vector<uint8_t> phase_picture(const Spectrum& spectrum, unsigned threads = 1);
uint64_t phase_picture_bytes(size_t width, size_t height, size_t planes);

}  // namespace analysis
