// One decoder a format, behind one interface: the header first (size,
// orientation, what decoding will cost), then, once the memory is known to
// suffice, the pixels.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "exit_status.h"
#include "picture_faults.h"  // the refusals' wording
#include "picture_stream.h"

struct PictureHeader {
    int64_t width = 0, height = 0;  // as stored
    int orientation = 1;            // EXIF orientation, 1..8 (1: as stored)
    uint64_t work_bytes = 0;        // what the decoder holds beside the picture
    uint64_t data_bytes = 0;        // the most that the rest of the file may hold
    bool grey = false;              // stored as grey (one channel, perhaps with alpha)
    int bits = 8;                   // bits a sample as stored after expansion: 8, or 16 for read_pixels16
};

class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;
    // False, with `error` (and `status`) set, when the picture is refused.
    virtual bool read_header(PictureHeader* header) = 0;
    // The pixels as stored: width x height of red, green, blue and alpha,
    // top row first. False, with `error` set, when they cannot be had.
    virtual bool read_pixels(uint8_t* rgba) = 0;
    // The same at 16 bits a sample (0..65535), for a header of 16 bits; the
    // other decoders have none (false).
    virtual bool read_pixels16(uint16_t*) {
        error = "no 16-bit samples in this picture";
        return false;
    }

    // Asked between rows of pixels: a run told to stop (a signal) does not
    // wait for the rest of a large picture.
    const std::atomic<bool>* cancel = nullptr;
    bool stopped() {
        if (cancel && cancel->load(std::memory_order_relaxed)) cancelled = true;
        return cancelled;
    }
    bool cancelled = false;  // read_pixels gave up because `cancel` asked it to

    int status = kExitInput;  // the exit status of a refusal
    std::string error;        // why, in one line
    std::string warning;      // a fault the decoder got past, worth a word
};

// The formats we take, each known by its first bytes.
struct InputFormat {
    const char* name;                                    // "PNG", as in messages
    bool (*matches)(const uint8_t* bytes, size_t size);  // size >= kSignatureBytes, or the whole file
    std::unique_ptr<PictureDecoder> (*open)(PictureStream& in);
};
constexpr size_t kSignatureBytes = 8;
const InputFormat* input_format_of(const uint8_t* bytes, size_t size);

// What any header may take before its pixels: metadata (ICC profiles,
// thumbnails, text) included.
constexpr uint64_t kMostHeaderBytes = uint64_t(64) << 20;

// Opens the input ("-": standard input) and tells its format by its first
// bytes (nothing more is read for a refusal); null with *why when it is
// none of ours.
const InputFormat* open_input(PictureStream& in, const std::string& path, std::string* why);

std::unique_ptr<PictureDecoder> open_png(PictureStream& in);
std::unique_ptr<PictureDecoder> open_jpeg(PictureStream& in);
std::unique_ptr<PictureDecoder> open_bmp(PictureStream& in);

// The reason a stream stopped short of what a decoder asked of it.
std::string stream_stopped(const PictureStream& in, const char* format, const std::string& where);
