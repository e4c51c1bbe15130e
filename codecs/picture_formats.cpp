// The formats kelvane-dft reads, each known by its first bytes.
#include <cstring>

#include "picture_decoder.h"

namespace {

// The length is tested before the bytes are compared, so a five-byte file fails to match and is
// not read past its end.
bool is_png(const uint8_t* b, size_t n) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return n >= 8 && std::memcmp(b, signature, 8) == 0;
}
bool is_jpeg(const uint8_t* b, size_t n) { return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
bool is_bmp(const uint8_t* b, size_t n) { return n >= 2 && b[0] == 'B' && b[1] == 'M'; }

// No two signatures share a first byte (0x89, 0xFF, 'B'), so at most one entry matches and their
// order does not matter.
const InputFormat kFormats[] = {
    {"PNG", is_png, open_png},
    {"JPEG", is_jpeg, open_jpeg},
    {"BMP", is_bmp, open_bmp},
};

}  // namespace

const InputFormat* input_format_of(const uint8_t* bytes, size_t size) {
    for (const InputFormat& f : kFormats)
        if (f.matches(bytes, size)) return &f;
    return nullptr;
}

std::string stream_stopped(const PictureStream& in, const char* format, const std::string& where) {
    if (in.failed()) return in.error_text();
    // The limit's own value tells the two cases apart: while it still equals kMostHeaderBytes, the
    // stream stopped under the header cap, reported as 64 MB (64 << 20 shifted back by 20).
    if (in.over_limit() && in.limit() == kMostHeaderBytes)
        return picture_fault(PictureFault::damaged, format,
                             "no picture in its first " + std::to_string(kMostHeaderBytes >> 20) + " MB");
    if (in.over_limit())
        return picture_fault(PictureFault::damaged, format, "it holds more data than its picture can need");
    return picture_fault(PictureFault::cut_short, format, where);
}

const InputFormat* open_input(PictureStream& in, const std::string& path, std::string* why) {
    if (!in.open(path, why)) return nullptr;
    const std::vector<uint8_t>& first = in.peek(64);
    // Peeked bytes are given again by read(), so the decoder still starts at byte 0. A read error
    // gives null even when some bytes had arrived.
    const InputFormat* format = in.failed() || first.empty() ? nullptr : input_format_of(first.data(), first.size());
    if (!format)
        *why = in.failed()     ? in.error_text()
               : first.empty() ? picture_fault(PictureFault::not_a_picture, "", "an empty file")
                               : picture_fault(PictureFault::unknown_format);
    return format;
}
