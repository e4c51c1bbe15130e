#!/usr/bin/env bash
# kelvane-dft's usual view written as PNG against the same run written as
# BMP, for photos from 1600 x 1200 to 6000 x 4000 (drawn once by ImageMagick
# into build/bench-photos/), on every core: the median of three runs of each,
# taken in turns. Target: the PNG run at most 1.5 times the BMP run.
#   png_vs_bmp.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
dft=$build/kelvane-dft
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | sed -n 2p; }
seconds() {  # command...: its wall time
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}

printf '%-10s %9s %9s %7s %10s %10s\n' photo "BMP s" "PNG s" ratio "BMP MB" "PNG MB"
worst=0
for size in 1600x1200 4000x3000 6000x4000; do
  photo=$(bash "$(dirname "$0")/bench_photo.sh" "$build/bench-photos" "$size")
  for kind in bmp png; do : > "$work/$kind.times"; done
  for _ in 1 2 3; do
    for kind in bmp png; do
      seconds "$dft" "$photo" --view standard -o "$work/view.$kind" >> "$work/$kind.times"
    done
  done
  bmp=$(median < "$work/bmp.times")
  png=$(median < "$work/png.times")
  ratio=$(awk -v p="$png" -v b="$bmp" 'BEGIN { print p / b }')
  printf '%-10s %9.2f %9.2f %7.2f %10.1f %10.1f\n' "$size" "$bmp" "$png" "$ratio" \
    "$(stat -c %s "$work/view.bmp" | awk '{ print $1 / 1e6 }')" "$(stat -c %s "$work/view.png" | awk '{ print $1 / 1e6 }')"
  worst=$(awk -v r="$ratio" -v w="$worst" 'BEGIN { print (r > w ? r : w) }')
done
if awk -v w="$worst" 'BEGIN { exit !(w <= 1.5) }'; then
  printf 'PNG against BMP: at most %.2f times, within the target of 1.5\n' "$worst"
else
  printf 'PNG against BMP: up to %.2f times, over the target of 1.5\n' "$worst"
fi
