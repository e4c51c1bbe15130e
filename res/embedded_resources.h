// The program's resource script and identifiers header, embedded as text
// (see res/CMakeLists.txt). The Win32 layer parses them on Linux.
#pragma once

namespace kelvane::resources {
const char* resource_script();  // res/kelvane.rc
const char* resource_header();  // res/resource.h
}  // namespace kelvane::resources
