#!/usr/bin/env bash
# The cost of each output for further work against the usual view of the
# same photograph (4000 x 3000, drawn once by ImageMagick into
# build/bench-photos/), as whole kelvane-dft runs on every core: the median
# of five turns of each, taken in turns, and the peak memory of the last.
# Target: each within 1.5 times the usual view's time.
#   outputs_cost.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
dft=$build/kelvane-dft
work=$(mktemp -d)
shm=
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT
photo=$(bash "$(dirname "$0")/bench_photo.sh" "$build/bench-photos" 4000x3000)
convert -size 4000x4000 radial-gradient:white-black -colorspace Gray "$work/mask.png"

# name | arguments after the photograph
outputs=(
  "usual view|--view standard -o $work/view.png"
  "windowed view|--view standard --window hann --fit none -o $work/hann.png"
  "phase|--view phase --fit none -o $work/phase.png"
  "colour map|--view standard --colormap viridis -o $work/map.png"
  "spectrum .npy|--fit none -o $work/x.npy"
  "magnitudes .tif|--fit none -o $work/x.tif"
  "radial profile|--fit none --profile $work/p.csv"
  "bandpass|--bandpass 2:40 -o $work/band.png"
  "painted mask|--fit pad --filter $work/mask.png -o $work/kept.png"
)
runs=5
for entry in "${outputs[@]}"; do : > "$work/${entry%%|*}.times"; done
for _ in $(seq $runs); do
  for entry in "${outputs[@]}"; do
    name=${entry%%|*} args=${entry#*|}
    rm -f "$work"/*.png.tmp
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %M" -o "$work/t" "$dft" "$photo" $args >/dev/null 2>"$work/err" ||
      { echo "outputs_cost: $name failed: $(tail -n 1 "$work/err")" >&2; exit 1; }
    cat "$work/t" >> "$work/$name.times"
  done
done
median() { sort -g | sed -n "$(( (runs + 1) / 2 ))p"; }
base=$(cut -d' ' -f1 "$work/usual view.times" | median)
printf '%-16s %8s %7s %9s  %s\n' output "s" "x view" "peak MB" target
worst=0
for entry in "${outputs[@]}"; do
  name=${entry%%|*}
  t=$(cut -d' ' -f1 "$work/$name.times" | median)
  mb=$(tail -n 1 "$work/$name.times" | awk '{ printf "%.0f", $2 / 1024 }')
  ratio=$(awk -v a="$t" -v b="$base" 'BEGIN { printf "%.2f", a / b }')
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.5 ? "met" : "MISSED") }')
  printf '%-16s %8s %7s %9s  %s\n' "$name" "$t" "$ratio" "$mb" "$verdict"
done
# The .npy of this photograph is 576 MB, which the safe writer flushes to
# the disk before the rename: what the disk itself takes to write and flush
# that many bytes here, and the same run into memory, show which part is
# the program's.
bytes=$(( $(stat -c %s "$work/x.npy" 2>/dev/null || echo 0) ))
if [ "$bytes" -gt 0 ]; then
  rm -f "$work/x.npy"
  floor=$( { /usr/bin/time -f "%e" dd if=/dev/zero of="$work/floor" bs=16M count=$(( (bytes + 16777215) / 16777216 )) \
    conv=fsync status=none; } 2>&1 | tail -n 1)
  rm -f "$work/floor"
  echo "the disk alone: $bytes bytes written and flushed by dd in $floor s"
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    shm=$(mktemp -d /dev/shm/kelvane-cost.XXXXXX)
    : > "$work/shm.times"
    for _ in $(seq $runs); do
      /usr/bin/time -f "%e" -o "$work/t" "$dft" "$photo" --fit none -o "$shm/x.npy" >/dev/null 2>&1
      rm -f "$shm/x.npy"
      cat "$work/t" >> "$work/shm.times"
    done
    rmdir "$shm"
    shm=
    t=$(median < "$work/shm.times")
    echo "spectrum .npy into memory (/dev/shm): $t s, $(awk -v a="$t" -v b="$base" 'BEGIN { printf "%.2f", a / b }') x view"
  fi
fi
