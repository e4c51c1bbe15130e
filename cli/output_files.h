// Output pictures in the format their names ask for: ".bmp", a 24-bit BMP
// (our own writer), or ".png" (the PNG encoder), each replaced whole or not
// at all.
#pragma once

#include <cstdint>
#include <string>

enum class PictureFormat { none, bmp, png };

// From the name's extension, in any case: .png, or .bmp (also for a name
// without an extension); none for any other extension.
PictureFormat format_of(const std::string& path);

// Writes width x height pixels of red, green, blue (top row first) to path;
// "" on success, else the reason in one line.
std::string write_picture(const std::string& path, int width, int height, const uint8_t* rgb);
