// The magnitudes |X| of a centred spectrum as a 32-bit float TIFF: one page
// a plane (red, green, blue; or the one grey plane), each W x H float32
// samples, minisblack, uncompressed, top row first; ImageJ opens it as a
// stack. A file past 4 GiB is written as BigTIFF.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "centred_spectrum.h"

class SafeFile;

// Creates `file` for `path` and writes the TIFF into it, to be committed by
// the caller (with the other outputs of a run, or alone). false with the
// file's error() or cancelled(), also when the spectrum is empty or has
// neither one nor three planes; the target is then as it was. `progress`
// hears the fraction of the file written.
bool write_float_tiff(SafeFile& file, const std::string& path, const CentredSpectrum& spectrum,
                      const std::function<void(double)>& progress = {});

// The same, committed: `path` whole or not at all. false with a one-line
// `error` when it could not be written or `cancel` turned true.
//
// Memory: libtiff lays the file out in a first pass whose pixel bytes are
// thrown away and whose own bytes (header, directories, strip tables) are
// kept; the second pass writes the file in order, each sample converted as
// it goes. So only a strip of samples, libtiff's tables and the file's
// buffer are held, never the picture's samples.
bool write_float_tiff(const std::string& path, const CentredSpectrum& spectrum, std::string& error,
                      const std::atomic<bool>* cancel = nullptr);

// Heap bytes that write_float_tiff holds at most for a W x H spectrum of
// `planes` planes (libtiff's own buffers included), and the file's size at
// most. To standard output ("-") the whole file is held until the end, as
// SafeFile holds it, on top of the first figure.
uint64_t float_tiff_bytes(uint32_t width, uint32_t height, size_t planes);
uint64_t float_tiff_file_bytes(uint32_t width, uint32_t height, size_t planes);
