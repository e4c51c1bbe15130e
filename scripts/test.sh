#!/usr/bin/env bash
# Every test: the release build, the sanitizer build (clang, address and
# undefined) and a short fuzzing run of the BMP reader.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

echo "== tests (release build)"
ctest --test-dir build --output-on-failure --timeout 600 -j "$jobs"

echo "== tests (clang, address and undefined sanitizers)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++-14 -DKELVANE_SANITIZE=ON -DKELVANE_FUZZ=ON >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure --timeout 600 -j "$jobs"

echo "== fuzzing the BMP reader for ${fuzz_seconds} s"
corpus=build-asan/fuzz-corpus
rm -rf "$corpus" && mkdir -p "$corpus"
build-asan/tests/make-fuzz-seeds "$corpus"
build-asan/tests/fuzz-bmpfile -max_total_time="$fuzz_seconds" -print_final_stats=0 \
  -timeout=10 -rss_limit_mb=4096 "$corpus" 2> build-asan/fuzz.log \
  || { tail -n 60 build-asan/fuzz.log; echo "fuzzing found a fault"; exit 1; }
grep -E 'DONE' build-asan/fuzz.log || tail -n 2 build-asan/fuzz.log
echo "fuzzing: no fault found"

# Further stages (Wine, real windows under Xvfb), each in a script of its own.
for stage in scripts/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $(basename "$stage" .sh)"
  bash "$stage"
done
