#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 into build-windows/:
# kelvane.exe (the window program) and kelvane-dft.exe (the engine from a
# console), both self-contained. Extra arguments go to the build step.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-windows
jobs=$(nproc)

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres nasm; do
  command -v "$tool" >/dev/null || { echo "build-windows: $tool is missing; run 'make deps'" >&2; exit 1; }
done

# libjpeg-turbo, libpng and libtiff for Windows, from Debian's sources (built once).
libs=$(JOBS=$jobs bash scripts/windows-libraries.sh "$out/libraries" | tail -n 1)
mingw=/usr/x86_64-w64-mingw32
cmake -S . -B "$out" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKELVANE_TESTS=OFF \
  -DJPEG_INCLUDE_DIR="$libs/include" -DJPEG_LIBRARY="$libs/lib/libjpeg.a" \
  -DPNG_PNG_INCLUDE_DIR="$libs/include" -DPNG_LIBRARY="$libs/lib/libpng16.a" \
  -DZLIB_INCLUDE_DIR="$mingw/include" -DZLIB_LIBRARY="$mingw/lib/libz.a" \
  -DTIFF_INCLUDE_DIR="$libs/include" -DTIFF_LIBRARY="$libs/lib/libtiff.a" >/dev/null
cmake --build "$out" -j "$jobs" "$@"

for exe in kelvane.exe kelvane-dft.exe; do
  [ -f "$out/$exe" ] || { echo "build-windows: $out/$exe was not built" >&2; exit 1; }
done
echo "build-windows: $out/kelvane.exe $out/kelvane-dft.exe"
