// An input picture made ready for the transform: a square 24-bit BMP of
// even side goes to the engine's own reader as it is; PNG, JPEG and other
// BMPs are decoded here, turned upright, into 8-bit RGB and made square and
// of even side.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bmpfile.h"
#include "spectrum.h"

enum class Fit {
    pad,   // centred on black, in a square of the next even side of the longer edge
    crop,  // the largest centred square of even side
    none,  // as it is, W x H (the analyses only; the engine takes squares)
};

struct InputPicture {
    int status = 0;           // 0, or the exit status of the refusal
    std::string error;        // why it was refused: one line, no file name
    std::string note;         // what was done to make it square, e.g. "1920 x 1080 JPEG, padded to 1920 x 1920"
    bool own_reader = false;  // a 24-bit BMP: the engine reads the file itself
    std::unique_ptr<bmpfile> picture;  // otherwise the decoded picture, in planes
    int side = 0;                      // the transform's side, once known
    bool cancelled = false;            // stopped by `cancel` while decoding: nothing to say but that
};

// Reads the header, checks the memory that the transform of the fitted
// picture needs (with `view_bytes(side)` more for the views) before a pixel
// is decoded, then decodes. Refusals: 65 unreadable or malformed, 71 not
// enough memory. The file is read once, front to back (a pipe works), and
// no further than its picture can need.
InputPicture open_picture(const std::string& path, Fit fit, uint64_t (*view_bytes)(uint64_t side),
                          const std::atomic<bool>* cancel = nullptr);

// The side of the square that a w x h picture becomes; 0 when none (crop of
// a picture one pixel wide).
int fitted_side(int w, int h, Fit fit);

// Makes the square: rgba is w x h pixels of four bytes, top row first; the
// result is side x side of three bytes, alpha laid over black. The picture
// is first turned upright as its EXIF orientation (1..8) says.
void fit_picture(const uint8_t* rgba, int w, int h, Fit fit, int side, uint8_t* rgb, int orientation = 1);

// A picture's samples at their own precision, for the analyses: decoded,
// upright, alpha laid over black (c a / max, rounded), fitted, as doubles.
struct InputSamples {
    int status = 0;     // 0, or the exit status of the refusal
    std::string error;  // one line, no file name
    std::string note;   // as InputPicture's
    bool cancelled = false;
    analysis::SamplePlanes planes;  // one plane (a grey picture) or three (red, green, blue)
    unsigned max_level = 255;       // 255, or 65535 for 16-bit samples
    // The fitted square in 8-bit RGB for the engine (16-bit samples by their
    // high byte), when asked for.
    std::vector<uint8_t> square;
};

// What the run is about to hold for a picture of this shape, asked before a
// pixel is decoded: "" when it may go on, otherwise the refusal (one line)
// and its status in *status.
struct SampleShape {
    size_t width, height, planes;  // as fitted
    unsigned max_level;
    uint64_t decoding_bytes;  // the decoder's and the fitting's own
};
using SampleCheck = std::function<std::string(const SampleShape&, int* status)>;

// engine_square: also the 8-bit square (pad or crop only). wants_planes:
// whether the samples are wanted as planes too, given their depth (none:
// always); a job that the engine serves alone takes only its square, and
// holds no planes of doubles beside the transform. threads: the team that
// lays the samples into their frame (0: every core).
InputSamples open_samples(const std::string& path, Fit fit, bool engine_square, const SampleCheck& check,
                          const std::atomic<bool>* cancel = nullptr,
                          const std::function<bool(unsigned max_level)>& wants_planes = nullptr, unsigned threads = 0);

// Whether the picture may hold samples of more than 8 bits, from its first
// bytes: a PNG of 16-bit depth; and standard input, which is read once and
// so is not looked at beforehand. False for a file that cannot be read (its
// decoding then says why).
bool may_hold_deep_samples(const std::string& path);
