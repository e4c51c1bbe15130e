#include "picture_faults.h"

#include <cerrno>
#include <cstring>

namespace {

struct Wording {
    PictureFault fault;
    const char* text;  // {format} and {detail} stand for the caller's words
};

const Wording kWordings[] = {
    {PictureFault::cannot_open, "cannot open: {detail}"},
    {PictureFault::cannot_read, "cannot read: {detail}"},
    {PictureFault::not_a_picture, "{detail}, not a picture"},
    {PictureFault::unknown_format, "not a PNG, JPEG or BMP picture"},
    {PictureFault::cut_short, "this {format} is cut short: {detail}"},
    {PictureFault::damaged, "this {format} is damaged: {detail}"},
    {PictureFault::no_size, "this {format} is damaged: its header gives a size of {detail}"},
    {PictureFault::unsupported, "this {format} {detail}, which is not supported"},
    // The window program's words from its first version, kept as they are:
    // its users and their scripts know them.
    {PictureFault::only_24_bit, "Works only for 24bpp image"},
    {PictureFault::out_of_memory, "not enough memory to decode this picture"},
};

void put(std::string& text, const char* mark, const std::string& words) {
    const size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, std::strlen(mark), words);
}

}  // namespace

std::string picture_fault(PictureFault fault, const char* format, const std::string& detail) {
    std::string text;
    for (const Wording& w : kWordings)
        if (w.fault == fault) text = w.text;
    // The detail goes in last: a caller's words are never read as marks.
    put(text, "{format}", format);
    put(text, "{detail}", detail);
    return text;
}

std::string size_in_pixels(long long width, long long height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

std::string system_reason(int error_number) { return std::strerror(error_number ? error_number : EIO); }
