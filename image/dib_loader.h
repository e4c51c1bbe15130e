// Turns any BMP file that a DIB section accepts into a bitmap the window paints.
#pragma once

#include "win32.h"

// Null when the file cannot be opened, is not a BMP, or is refused.
HBITMAP LoadDibFile(LPCWSTR path);
