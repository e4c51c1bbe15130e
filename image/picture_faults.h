// Why a picture file is refused: one kind a reason and one table of their
// wording, shared by the engine's reader (bmpfile) and the decoders, so that
// a refusal reads in one style whichever reader finds the fault.
#pragma once

#include <string>

enum class PictureFault {
    cannot_open,     // the system's reason
    cannot_read,     // the system's reason
    not_a_picture,   // what it is instead: "a folder"
    unknown_format,  // no detail
    cut_short,       // where it ends: "its pixel data holds 100 of 300 bytes"
    damaged,         // what is wrong: "its colour masks are invalid"
    no_size,         // the size its header gives: size_in_pixels(0, 6)
    unsupported,     // what it is: "of 6 x 4 pixels is not square"
    only_24_bit,     // no detail
    out_of_memory,   // no detail
};

// The fault's message in one line, without a newline: `format` ("BMP", as
// the formats' table names it) and `detail` in their places.
std::string picture_fault(PictureFault fault, const char* format = "", const std::string& detail = "");

// "6 x 4 pixels", as the details give a size.
std::string size_in_pixels(long long width, long long height);

// The system's reason for an error number, as picture_fault's detail.
std::string system_reason(int error_number);
