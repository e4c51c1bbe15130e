#!/usr/bin/env bash
# kelvane-dft.exe under Wine against the Linux build: the same "dft.bmp",
# byte for byte, and the same refusals.
# Usage: check_engine.sh LINUX_BUILD_DIR   (the Windows build is build-windows/)
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=$1
source tests/windows/wine_env.sh
exe=$win_out/kelvane-dft.exe
work=$win_out/check/engine
rm -rf "$work" && mkdir -p "$work/pictures" "$work/linux" "$work/windows"
"$linux/tests/windows/make-test-pictures" "$work/pictures"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Same picture, same bytes: Linux output beside Windows output, in the
# engine's own default of "dft.bmp" in the current directory.
same_output() {  # name, extra kelvane-dft options...
  local name=$1
  shift
  local tag
  tag=$name$(printf '%s' "$*" | tr -c 'a-z0-9' '_')
  mkdir -p "$work/linux/$tag" "$work/windows/$tag"
  (cd "$work/linux/$tag" && "$OLDPWD/$linux/kelvane-dft" "$@" "../../pictures/$name.bmp" >/dev/null) \
    || { fail "$name${*:+ $*}: the Linux build failed"; return; }
  (cd "$work/windows/$tag" && wine_run 300 "$exe" "$@" "..\\..\\pictures\\$name.bmp" >/dev/null) \
    || { fail "$name${*:+ $*}: kelvane-dft.exe exited with $?"; return; }
  if cmp -s "$work/linux/$tag/dft.bmp" "$work/windows/$tag/dft.bmp"; then
    echo "ok: $name${*:+ $*} ($(stat -c %s "$work/windows/$tag/dft.bmp") bytes, identical)"
  else
    fail "$name${*:+ $*}: dft.bmp differs ($(cmp -l "$work/linux/$tag/dft.bmp" "$work/windows/$tag/dft.bmp" 2>&1 | wc -l) bytes)"
  fi
}

for side in 2 4 6 10 64 130; do
  same_output "noise_$side"
  same_output "sample_$side"
done
same_output topdown_10
same_output sample_256
# Pictures whose values sit on or next to multiples of N: the fft engine
# falls back to the definition there, with each platform's math library.
for name in uniform_6 checker_64 checker_130 stripes_64 stripes_130 dots_40; do
  same_output "$name"
done
# Every engine and thread count gives the same bytes on Windows too.
same_output noise_64 --engine reference
same_output noise_130 --engine exact
same_output sample_256 --engine exact
same_output checker_130 --engine exact
same_output dots_40 --engine exact
same_output noise_130 --threads 1
same_output noise_130 --threads 3

# Each platform's fft engine against its own exact engine, which holds even
# where the two math libraries would part ways at an output that falls back.
for name in sample_256 noise_130 uniform_6 checker_130 stripes_130 dots_40; do
  exact=$work/windows/${name}__engine_exact
  if [ ! -f "$exact/dft.bmp" ]; then
    mkdir -p "$exact"
    (cd "$exact" && wine_run 300 "$exe" --engine exact "..\\..\\pictures\\$name.bmp" >/dev/null) \
      || { fail "$name --engine exact: kelvane-dft.exe exited with $?"; continue; }
  fi
  if cmp -s "$work/windows/$name/dft.bmp" "$exact/dft.bmp"; then
    echo "ok: $name: the fft and exact engines agree on Windows"
  else
    fail "$name: the fft engine differs from the exact engine on Windows"
  fi
done

# Refusals: the exit status of the Linux build, and an existing output left alone.
for name in bad_odd_5 bad_wide_8x6 bad_depth_32 bad_short missing; do
  printf 'keep' > "$work/windows/keep.bmp"
  rc=0
  (cd "$work/windows" && wine_run 60 "$exe" "..\\pictures\\$name.bmp" -o keep.bmp >/dev/null 2>"$name.err") || rc=$?
  linux_rc=0
  "$linux/kelvane-dft" "$work/pictures/$name.bmp" -o "$work/linux/keep.bmp" >/dev/null 2>&1 || linux_rc=$?
  if [ "$rc" -ne "$linux_rc" ] || [ "$rc" -eq 0 ]; then
    fail "$name: exit status $rc, Linux $linux_rc"
  elif [ "$(cat "$work/windows/keep.bmp")" != keep ] || ls "$work/windows/"*.tmp >/dev/null 2>&1; then
    fail "$name: the existing output was touched"
  else
    echo "ok: $name refused with $rc: $(tr -d '\r' < "$work/windows/$name.err")"
  fi
done
rc=0
(cd "$work/windows" && wine_run 60 "$exe" "..\\pictures\\noise_4.bmp" -o 'no\such\folder\dft.bmp' >/dev/null 2>&1) || rc=$?
[ "$rc" -eq 73 ] && echo "ok: unwritable output refused with 73" || fail "unwritable output: exit status $rc, not 73"

[ "$failures" -eq 0 ] || { echo "check_engine: $failures failure(s)"; exit 1; }
