#!/usr/bin/env bash
# kelvane-dft.exe under Wine with a picture in a folder whose name no
# single-byte code page holds (CJK, Cyrillic, an accented letter, an emoji),
# named on its command line: the same "dft.bmp", byte for byte, as the
# Linux build gives for the picture by an ASCII path.
# Usage: check_unicode_paths.sh LINUX_BUILD_DIR   (the Windows build is build-windows/)
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=$1
source tests/windows/wine_env.sh
work=$win_out/check/unicode_paths
folder="$work/日本語 Привет é 🌹"
rm -rf "$work" && mkdir -p "$work/pictures" "$folder"
"$linux/tests/windows/make-test-pictures" "$work/pictures"
cp "$work/pictures/sample_64.bmp" "$folder/pic.bmp"
"$linux/kelvane-dft" "$work/pictures/sample_64.bmp" -o "$work/expected.bmp" >/dev/null

# By its whole Windows path, the output into the current folder (that one);
# then by a relative path, the output given by a relative path too.
run_dft() {  # folder to run in, arguments...
  local dir=$1 rc=0
  shift
  (cd "$dir" && wine_run 120 "$win_out/kelvane-dft.exe" "$@" >/dev/null) || rc=$?
  [ "$rc" -eq 0 ] || { echo "FAIL: kelvane-dft.exe $* exited with $rc"; exit 1; }
}
run_dft "$folder" "$(winepath -w "$folder/pic.bmp")"
run_dft "$work" "${folder##*/}\\pic.bmp" -o "${folder##*/}\\spectrum.bmp"
for out in dft.bmp spectrum.bmp; do
  cmp -s "$folder/$out" "$work/expected.bmp" || { echo "FAIL: ${folder##*/}/$out is missing or differs from the Linux build's"; exit 1; }
done
echo "ok: a picture in \"${folder##*/}\" by its whole and its relative path: the same bytes as by an ASCII path"
