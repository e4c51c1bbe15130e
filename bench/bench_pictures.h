// The benchmark's pictures beside the sample: noise and a smooth picture
// (the two whose spectra differ most in the engine's work), and the shapes
// whose spectra are hardest for the fft engine: many outputs equal or close
// to a rounding boundary, which it must take by the definition.
#pragma once

#include <vector>

#include "bmp_encode.h"

Picture noise_picture(int n);
Picture smooth_picture(int n);

struct PictureFamily {
    const char* name;
    void (*draw)(Picture&);  // over a black square picture
};

// Noise first: the others' times are measured against it.
const std::vector<PictureFamily>& picture_families();

Picture make_family_picture(const PictureFamily& family, int n);
