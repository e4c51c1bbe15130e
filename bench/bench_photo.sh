#!/usr/bin/env bash
# The benches' photograph of a size: a plasma fractal drawn once by
# ImageMagick into PHOTOS_DIR, the same picture for every bench that asks.
# Prints its path.
#   bench_photo.sh PHOTOS_DIR WIDTHxHEIGHT
set -euo pipefail
mkdir -p "$1"
photo=$1/plasma-$2.jpg
[ -f "$photo" ] || convert -size "$2" -seed 7 plasma:fractal -blur 0x1 -quality 90 "$photo"
echo "$photo"
