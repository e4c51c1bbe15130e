# Writes a C++ source holding the resource script and the identifiers header
# as text, so that the Win32 layer reads the very files the Windows build
# compiles. Called with -DRC=... -DHEADER=... -DOUT=...
file(READ "${RC}" rc_text)
file(READ "${HEADER}" header_text)
foreach(text rc_text header_text)
  string(FIND "${${text}}" ")kelvane_rc\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "resource text contains the raw-string delimiter")
  endif()
endforeach()
file(WRITE "${OUT}.tmp"
  "// Generated from res/kelvane.rc and res/resource.h; do not edit.\n"
  "#include \"embedded_resources.h\"\n"
  "namespace kelvane::resources {\n"
  "const char* resource_script() { return R\"kelvane_rc(${rc_text})kelvane_rc\"; }\n"
  "const char* resource_header() { return R\"kelvane_rc(${header_text})kelvane_rc\"; }\n"
  "}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
