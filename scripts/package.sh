#!/usr/bin/env bash
# make package: the Debian package from the Linux build (build/), the
# Windows zip (both by cpack) and the Windows installer (by NSIS's makensis)
# from the Windows build (build-windows/).
# Prints the three files' paths, one a line, last: .deb, .zip, installer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

for tool in cpack dpkg-shlibdeps makensis; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing; run 'make deps'" >&2; exit 1; }
done
[ -f build/CPackConfig.cmake ] || { echo "package: no Linux build in build/; run 'make build'" >&2; exit 1; }
cmake --build build -j "$jobs" >/dev/null
rm -f build/package/*.deb
(cd build && cpack -G DEB >/dev/null)

bash scripts/build-windows.sh -j "$jobs" >/dev/null
rm -f build-windows/package/*.zip build-windows/package/kelvane-setup-*.exe
(cd build-windows && cpack -G ZIP >/dev/null)
cmake --build build-windows --target kelvane-installer >/dev/null

deb=(build/package/*.deb)
zip=(build-windows/package/*.zip)
setup=(build-windows/package/kelvane-setup-*.exe)
[ ${#deb[@]} -eq 1 ] && [ -f "${deb[0]}" ] || { echo "package: the .deb was not made" >&2; exit 1; }
[ ${#zip[@]} -eq 1 ] && [ -f "${zip[0]}" ] || { echo "package: the .zip was not made" >&2; exit 1; }
[ ${#setup[@]} -eq 1 ] && [ -f "${setup[0]}" ] || { echo "package: the installer was not made" >&2; exit 1; }
echo "${deb[0]}"
echo "${zip[0]}"
echo "${setup[0]}"
