#!/usr/bin/env bash
# Every test: the release build, the sanitizer build (clang, address and
# undefined) and a short fuzzing run of each fuzz target (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-30}

echo "== tests (release build)"
ctest --test-dir build --output-on-failure --timeout 600 -j "$jobs"

echo "== tests (clang, address and undefined sanitizers)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++-14 -DKELVANE_SANITIZE=ON -DKELVANE_FUZZ=ON >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure --timeout 600 -j "$jobs"

echo "== fuzzing each target, ${fuzz_seconds} s each"
FUZZ_NO_BUILD=1 FUZZ_SECONDS="$fuzz_seconds" bash scripts/fuzz.sh

# Further stages (Wine, real windows under Xvfb), each in a script of its own.
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage" .sh)"
  bash "$stage"
done
