#!/usr/bin/env bash
# The fuzzing script fails, naming the file, whenever a target writes a
# fault: a throwaway target that runs out of memory on one seed (in fork
# mode, whose first pass passes over such a seed and exits 0) or crashes on
# another (in one process). A fault left from an earlier run does not count
# again.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/fuzz-faults"
# The seeds' hashes stand for them, so that mutation cannot find them again.
cat >"$work/fuzz-probe.cpp" <<'CPP'
#include <cstdint>
#include <cstdlib>
#include <cstring>
constexpr uint64_t fnv(const char* s, size_t n) {
    uint64_t h = 14695981039346656037u;
    for (size_t i = 0; i < n; ++i) h = (h ^ uint8_t(s[i])) * 1099511628211u;
    return h;
}
static volatile char* sink;
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint64_t h = fnv(reinterpret_cast<const char*>(data), size);
    if (h == fnv("seed that runs out of memory", 28)) {
        sink = static_cast<char*>(malloc(size_t(3) << 30));
        if (sink) std::memset(const_cast<char*>(sink), 1, 4096);
        free(const_cast<char*>(sink));
    }
    if (h == fnv("seed that crashes", 17)) __builtin_trap();
    return 0;
}
CPP
clang++-14 -g -fsanitize=fuzzer,address "$work/fuzz-probe.cpp" -o "$work/bin/fuzz-probe"

failed=0
# jobs, seed, the fault file expected ("" for none)
while read -r jobs seed expect; do
  corpus=$work/fuzz-corpus/fuzz-probe
  rm -rf "$corpus" && mkdir -p "$corpus"
  printf 'a harmless seed' >"$corpus/harmless"
  [ "$seed" = - ] || printf '%s' "${seed//_/ }" >"$corpus/seed"
  status=0
  out=$(FUZZ_NO_BUILD=1 FUZZ_BIN_DIR="$work/bin" FUZZ_DIR="$work" FUZZ_TARGETS=fuzz-probe FUZZ_SECONDS=3 \
        FUZZ_JOBS="$jobs" bash scripts/fuzz.sh 2>&1) || status=$?
  if [ "$expect" = - ]; then
    if [ "$status" != 0 ]; then echo "FAIL: a clean run ($jobs jobs) failed:"; echo "$out"; failed=1
    else echo "ok: a clean run ($jobs jobs), with the faults of the runs before in the folder, passes"; fi
  elif [ "$status" = 0 ] || ! grep -q "FAULT, input written to $work/fuzz-faults/fuzz-probe-$expect-" <<<"$out"; then
    echo "FAIL: the $expect of '${seed//_/ }' ($jobs jobs) was not reported (status $status):"; echo "$out"; failed=1
  else
    echo "ok: the $expect of '${seed//_/ }' ($jobs jobs) fails the run, naming its file"
  fi
done <<'CASES'
2 seed_that_runs_out_of_memory oom
1 seed_that_crashes crash
2 - -
CASES
[ "$failed" = 0 ] && echo "the fuzzing script reports every fault it writes"
exit "$failed"
