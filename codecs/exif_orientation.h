// The EXIF Orientation tag: how a camera's picture is to be turned to stand
// upright, read from the TIFF structure of an Exif block with every offset
// checked, and the turn itself as a mapping of pixel positions.
#pragma once

#include <cstddef>
#include <cstdint>

// The Orientation (1..8) of IFD0 in TIFF bytes ("II*\0" or "MM\0*" first);
// 1 when there is none or the block is malformed.
int exif_orientation(const uint8_t* tiff, size_t size);
// The same from a JPEG APP1 segment's contents ("Exif\0\0" then TIFF).
int exif_orientation_of_app1(const uint8_t* data, size_t size);

// The upright picture's size for a stored one of w x h.
bool orientation_swaps_sides(int orientation);
// Where upright pixel (x, y) is in the stored w x h picture.
inline void stored_position(int orientation, int w, int h, int x, int y, int* sx, int* sy) {
    switch (orientation) {
    case 2:
        *sx = w - 1 - x, *sy = y;
        return;
    case 3:
        *sx = w - 1 - x, *sy = h - 1 - y;
        return;
    case 4:
        *sx = x, *sy = h - 1 - y;
        return;
    case 5:
        *sx = y, *sy = x;
        return;
    case 6:
        *sx = y, *sy = h - 1 - x;
        return;
    case 7:
        *sx = w - 1 - y, *sy = h - 1 - x;
        return;
    case 8:
        *sx = w - 1 - y, *sy = x;
        return;
    default:
        *sx = x, *sy = y;
        return;
    }
}
// What the turn does, for the note: "rotated 90° clockwise"; null for 1.
const char* orientation_text(int orientation);
