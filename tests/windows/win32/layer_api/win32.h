// For the Windows build of the layer's scenarios: the layer's own Win32
// declarations (types, records, constants, functions), not the system's.
// layer_over_win32.cpp implements them with the real Win32, so the scenarios
// exercise both the layer's declarations and the platform's behaviour.
#pragma once

#include "win32_types.h"
#include "win32_functions.h"
