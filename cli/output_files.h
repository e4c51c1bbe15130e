// Output pictures in the format their names ask for: ".bmp", a 24-bit BMP
// (our own writer), or ".png" (the PNG encoder), through SafeFile, so that
// each is replaced whole or not at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class SafeFile;

enum class PictureFormat { none, bmp, png };

// From the name's extension, in any case: .png or .bmp; none for any other
// extension and for none at all.
PictureFormat format_of(const std::string& path);

// What an output holds, by its name's extension (any case): a picture (.bmp,
// .png), the complex spectrum (.npy), the magnitudes (.tif, .tiff) or the
// radial profile (.csv, with its plot beside it in .svg).
enum class OutputKind { none, picture, npy, tiff, profile };
OutputKind kind_of(const std::string& path);
// The radial profile's plot beside its table: NAME.csv -> NAME.svg.
std::string profile_plot_path(const std::string& csv_path);

// Writes width x height pixels of red, green, blue (top row first) into
// `file`, created already and committed by the caller. A grey picture goes
// into a PNG as one channel, encoded on `threads` threads (0: every core).
// `progress` hears the fraction written, 0..1.
// false with the file's error() or cancelled().
bool write_picture(SafeFile& file, PictureFormat format, int width, int height, const uint8_t* rgb,
                   unsigned threads = 0, const std::function<void(double)>& progress = {});
