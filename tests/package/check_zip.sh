#!/usr/bin/env bash
# The Windows zip as a user gets it: one folder with both executables, the
# README and the licences; unpacked, kelvane-dft.exe makes the sample and
# its spectrum (the Linux build's bytes) and kelvane.exe opens its window
# and closes with status 0, under Wine, from that folder.
# Usage: check_zip.sh PACKAGE.zip LINUX_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${KELVANE_IN_XVFB:-}" ]; then
  exec env KELVANE_IN_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" "$@"
fi
zip=$(realpath "$1")
linux=$(realpath "$2")
source tests/windows/wine_env.sh
source tests/package/wine_window.sh
work=$win_out/check/zip
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

folder=$(basename "$zip" .zip)
cmake -E tar tf "$zip" | sort > "$work/files"
printf '%s\n' "$folder/"{LICENSE,README.md,THIRD-PARTY-NOTICES.md,kelvane-dft.exe,kelvane.exe} | sort > "$work/expected"
if diff -u "$work/expected" "$work/files"; then ok "the zip holds $(tr '\n' ' ' < "$work/files")"; else fail "the zip's file list"; fi
(cd "$work" && cmake -E tar xf "$zip")
dir=$work/$folder

wine_on_this_display
echo "-- kelvane-dft.exe from the unpacked folder"
(cd "$dir" && wine_run 120 kelvane-dft.exe --sample sample.bmp && wine_run 300 kelvane-dft.exe sample.bmp -o dft.bmp) \
  || fail "kelvane-dft.exe --sample and a transform"
"$linux/kelvane-dft" "$dir/sample.bmp" -o "$work/dft-linux.bmp" >/dev/null
cmp -s "$dir/dft.bmp" "$work/dft-linux.bmp" && ok "kelvane-dft.exe gives the Linux build's bytes" \
  || fail "kelvane-dft.exe: dft.bmp differs from the Linux build's"

echo "-- kelvane.exe from the unpacked folder"
window_opens_and_closes kelvane.exe "$dir" kelvane.exe

[ "$failures" -eq 0 ] || { echo "check_zip: $failures failure(s)"; exit 1; }
