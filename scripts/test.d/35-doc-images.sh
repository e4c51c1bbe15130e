#!/usr/bin/env bash
# The README's pictures are what their commands make now: made again into a
# scratch folder and compared byte for byte with docs/images.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
bash docs/images/make-images.sh "$out"
bad=0
for f in "$out"/*; do
  name=$(basename "$f")
  if ! cmp -s "$f" "docs/images/$name"; then
    echo "docs/images/$name is not what docs/images/make-images.sh makes now (run it and commit the pictures)"
    bad=1
  fi
done
[ "$bad" = 0 ] && echo "docs/images: every picture is what its command makes"
exit "$bad"
