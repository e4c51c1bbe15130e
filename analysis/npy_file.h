// The complex spectrum as a numpy file, np.load(path) reading it as it is:
// .npy format 1.0, dtype complex128 little-endian ('<c16'), C order, shape
// (H, W, planes), or (H, W) for one plane; element [u][v][p] is X[u][v] of
// plane p in the layout asked for. The header is padded with spaces to a
// multiple of 64 bytes, as numpy writes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "spectrum.h"

class SafeFile;

namespace analysis {

enum class SpectrumLayout {
    standard,  // np.fft.fft2's: frequency 0 at [0][0]
    centred,   // np.fft.fftshift's (axes 0 and 1): frequency 0 at [H / 2][W / 2]
};

// The file's length in bytes, for SafeFile::create.
uint64_t npy_file_bytes(size_t width, size_t height, size_t planes);

// Writes the file into `file`, created already and committed by the caller
// (so that a failure leaves the target as it was). false with the file's
// error() or cancelled(). The bytes are laid out by `threads` threads (0:
// every core) a few megabytes at a time; `progress` hears the fraction
// written after each of those.
bool write_spectrum_npy(SafeFile& file, const Spectrum& spectrum, SpectrumLayout layout, unsigned threads = 0,
                        const Progress& progress = {});

// The heap write_spectrum_npy holds beyond the spectrum and the file's own
// buffer.
uint64_t npy_writer_bytes(size_t width, size_t height, size_t planes);

}  // namespace analysis
