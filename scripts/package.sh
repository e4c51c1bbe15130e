#!/usr/bin/env bash
# make package: the Debian package from the Linux build (build/) and the
# Windows zip from the Windows build (build-windows/), both by cpack.
# Prints the two files' paths, one a line, last.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

for tool in cpack dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing; run 'make deps'" >&2; exit 1; }
done
[ -f build/CPackConfig.cmake ] || { echo "package: no Linux build in build/; run 'make build'" >&2; exit 1; }
cmake --build build -j "$jobs" >/dev/null
rm -f build/package/*.deb
(cd build && cpack -G DEB >/dev/null)

bash scripts/build-windows.sh -j "$jobs" >/dev/null
rm -f build-windows/package/*.zip
(cd build-windows && cpack -G ZIP >/dev/null)

deb=(build/package/*.deb)
zip=(build-windows/package/*.zip)
[ ${#deb[@]} -eq 1 ] && [ -f "${deb[0]}" ] || { echo "package: the .deb was not made" >&2; exit 1; }
[ ${#zip[@]} -eq 1 ] && [ -f "${zip[0]}" ] || { echo "package: the .zip was not made" >&2; exit 1; }
echo "${deb[0]}"
echo "${zip[0]}"
