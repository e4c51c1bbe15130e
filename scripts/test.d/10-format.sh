#!/usr/bin/env bash
# Every C++ file of the project laid out by its .clang-format: names the
# files that are not (clang-format-14 -i FILE mends one).
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
bad=()
for f in "${files[@]}"; do
  clang-format-14 --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  printf 'not laid out by .clang-format: %s\n' "${bad[@]}"
  exit 1
fi
echo "format: ${#files[@]} files laid out by .clang-format"
