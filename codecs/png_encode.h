// The PNG encoder of kelvane-dft's outputs, made to keep up with the
// transform: the rows are filtered and compressed in bands on every core,
// each band an independent deflate stream ended by a sync flush, so that
// joined they make the one stream the format wants (as parallel gzip does);
// the zlib check value is combined from the bands' own.
#pragma once

#include <cstdint>
#include <functional>

class SafeFile;

// Writes a PNG of width x height pixels of `channels` (1: grey, 3: red,
// green, blue) 8-bit samples, top row first, into `file` (created already),
// on `threads` threads (0: every core). `progress` hears the fraction
// written. Stops within a band's time when the file's cancel is set. false
// with the file's error() or cancelled().
bool write_png(SafeFile& file, int width, int height, int channels, const uint8_t* pixels, unsigned threads,
               const std::function<void(double)>& progress);
// The same with 16-bit samples (a filtered 16-bit picture), which holds a
// copy of them in the file's byte order: 2 bytes a sample more.
bool write_png16(SafeFile& file, int width, int height, int channels, const uint16_t* samples, unsigned threads,
                 const std::function<void(double)>& progress);
