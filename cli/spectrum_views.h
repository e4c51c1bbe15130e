// The pictures and planes that kelvane-dft makes of a library spectrum (any
// W x H, windowed or not, 8 or 16 bits): the usual view, the phase, colour
// maps over a one-plane view, and the centred power that the TIFF and the
// radial profile take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "centred_spectrum.h"
#include "colormap.h"
#include "spectrum.h"

// The spectrum of the luminance 0.299 R + 0.587 G + 0.114 B of a colour
// picture, from its planes' spectra (the transform is linear), as one plane.
analysis::Spectrum luminance_spectrum(const analysis::Spectrum& colour, unsigned threads = 0);
uint64_t luminance_spectrum_bytes(size_t width, size_t height);

// The usual view: L = log(1 + |X|) of each plane, centred as fftshift
// centres it, each plane scaled to 0..255 as round(255 L / max L) (joint:
// by the largest L of all planes). W x H pixels of red, green, blue, top
// row first; a one-plane spectrum's grey level in all three.
std::vector<uint8_t> usual_view(const analysis::Spectrum& spectrum, bool joint, unsigned threads = 0);
uint64_t usual_view_bytes(size_t width, size_t height, size_t planes);

// The phase as W x H pixels of red, green, blue (analysis::phase_picture's
// levels; a one-plane spectrum's level in all three).
std::vector<uint8_t> phase_view(const analysis::Spectrum& spectrum, unsigned threads = 0);
uint64_t phase_view_bytes(size_t width, size_t height, size_t planes);

// Each pixel's level (its red sample: the views are grey here) through the map.
void colour_levels(std::vector<uint8_t>& rgb, ColourMap map, unsigned threads = 0);

// |X|^2 of every plane in the centred layout, and the CentredSpectrum that
// points into it.
struct CentredPower {
    analysis::Doubles values;
    CentredSpectrum spectrum;
};
void centred_power(const analysis::Spectrum& spectrum, CentredPower& out, unsigned threads = 0);
uint64_t centred_power_bytes(size_t width, size_t height, size_t planes);
