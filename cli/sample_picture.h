#pragma once

#include "bmp_encode.h"

// Kelvane's own sample: shapes, gradients and fine stripes, drawn so that its
// spectrum has structure in every direction worth looking at.
Picture make_sample_picture(int side = 512);
