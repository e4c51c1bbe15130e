#!/usr/bin/env bash
# The main job: the window program where there is a display, otherwise the
# sample picture through the command-line engine.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/kelvane ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/kelvane
fi
[ -x build/kelvane ] && echo "run: no display (DISPLAY and WAYLAND_DISPLAY unset); running the sample through kelvane-dft"
mkdir -p build/run
cd build/run
../kelvane-dft --sample sample.bmp
../kelvane-dft sample.bmp -o dft.bmp
echo "run: wrote $(pwd)/dft.bmp"
