#!/usr/bin/env bash
# The README's pictures that kelvane-dft makes, each by the command the README
# shows beside it, from the sample picture and photo.jpg (drawn once by
# make-photo.sh). Usage: docs/images/make-images.sh [OUT_DIR] (default: this
# folder); `make test` makes them into a scratch folder and compares them with
# the ones here byte for byte. (window-picture.png and window-spectrum.png
# are screenshots of the window under Xvfb, from tests/app/window_test.sh.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "${1:-$here}" && cd "${1:-$here}" && pwd)
kelvane_dft=$(realpath "${KELVANE_DFT:-$here/../../build/kelvane-dft}")
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
cp "$here/photo.jpg" "$t/"
cd "$t"
run() { "$kelvane_dft" "$@" >/dev/null 2>&1 || { echo "make-images: kelvane-dft $* failed" >&2; exit 1; }; }
run --sample sample.png
run --sample sample.bmp
run sample.bmp -o sample-dft.png
run photo.jpg --view standard --fit none -o photo-view.png
run photo.jpg --view standard --fit none --window hann -o photo-view-hann.png
run photo.jpg --view phase --fit none --colormap twilight -o photo-phase.png
run photo.jpg --profile photo-profile.csv
cp sample.png sample-dft.png photo-view.png photo-view-hann.png photo-phase.png photo-profile.svg "$out/"
