#!/usr/bin/env bash
# Fuzzing of the three targets in the sanitizer build (build-asan), one after
# the other: the BMP reader (fuzz-bmpfile), the display path
# (fuzz-dib-display) and kelvane-dft's input stage with its decoders
# (fuzz-picture-input). `make fuzz` runs long campaigns, `make test` a short
# run of each.
#   FUZZ_SECONDS  seconds per target (default 600)
#   FUZZ_JOBS     parallel fuzzing processes (default: every core)
#   FUZZ_TARGETS  which targets (default: all three)
#   FUZZ_BIN_DIR  where the built targets are (default build-asan/tests)
#   FUZZ_DIR      where the corpora, faults and logs go (default build-asan)
#   FUZZ_NO_BUILD 1: use the targets as built
# Each target's corpus lives in $FUZZ_DIR/fuzz-corpus/<target> and grows
# from run to run. Inputs that crash, leak, run out of memory or time land in
# $FUZZ_DIR/fuzz-faults/ as <target>-crash-..., -leak-, -oom-, -timeout-:
# any such file that a run writes fails it, naming the file, whatever
# libFuzzer's exit status (fork mode passes over a seed that fails in its
# first pass and exits 0). Slow inputs (-slow-unit-) are not faults.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-600}
jobs=${FUZZ_JOBS:-$(nproc)}
targets=${FUZZ_TARGETS:-"fuzz-bmpfile fuzz-dib-display fuzz-picture-input"}
bin=${FUZZ_BIN_DIR:-build-asan/tests}  # another folder keeps a campaign apart from rebuilds
work=${FUZZ_DIR:-build-asan}
faults=$work/fuzz-faults

# One set of limits for every target and run. Memory: the input stage's
# target tells the memory check of a 1 GB machine, so no picture it lets
# through needs more. Length: headers and a few rows are where the readers
# branch.
limits=(-timeout=10 -rss_limit_mb=2048 -max_len=65536)

if [ "${FUZZ_NO_BUILD:-}" != 1 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++-14 -DKELVANE_SANITIZE=ON -DKELVANE_FUZZ=ON >/dev/null
  # shellcheck disable=SC2086
  cmake --build build-asan -j "$(nproc)" --target make-fuzz-seeds $targets
fi

# A target's files in the fault folder with their times: a file that a run
# writes, or writes again (the same input found again has the same name), is
# in the second listing only.
listing() { find "$faults" -maxdepth 1 -type f -name "$1-*" -printf '%T@ %f\n' | sort; }

mkdir -p "$faults"
found=()
for target in $targets; do
  corpus=$work/fuzz-corpus/$target
  mkdir -p "$corpus"
  case $target in
    fuzz-bmpfile) "$bin"/make-fuzz-seeds bmpfile "$corpus" ;;
    fuzz-dib-display) "$bin"/make-fuzz-seeds display "$corpus" ;;
    fuzz-picture-input) bash tests/cli/make_decoder_seeds.sh "$corpus" && cp tests/cli/fuzz-found/* "$corpus/" ;;
  esac
  log=$work/$target.log
  echo "fuzzing $target: $seconds s, $jobs jobs, corpus $corpus"
  opts=(-max_total_time="$seconds" "${limits[@]}" -artifact_prefix="$faults/$target-" -print_final_stats=1)
  # Fork mode would pass over inputs that run out of memory or time.
  [ "$jobs" -gt 1 ] && opts+=(-fork="$jobs" -ignore_ooms=0 -ignore_timeouts=0 -ignore_crashes=0)
  before=$(listing "$target")
  status=0
  # The headless backend needs no display; Qt's image code must not look for one.
  QT_QPA_PLATFORM=offscreen "$bin"/"$target" "${opts[@]}" "$corpus" >"$log" 2>&1 || status=$?
  written=$(comm -13 <(echo "$before") <(listing "$target") | cut -d' ' -f2-)
  faulty=()
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    case $name in
      "$target"-slow-unit-*) echo "fuzzing $target: a slow input (not a fault): $faults/$name" ;;
      *) faulty+=("$faults/$name") ;;
    esac
  done <<<"$written"
  if [ ${#faulty[@]} -gt 0 ] || [ "$status" != 0 ]; then
    tail -n 60 "$log"
    for f in "${faulty[@]}"; do echo "fuzzing $target: FAULT, input written to $f"; done
    [ ${#faulty[@]} -gt 0 ] || echo "fuzzing $target: FAULT, libFuzzer stopped with status $status (log: $log)"
    found+=("$target")
    continue
  fi
  # The last status line: runs, coverage, corpus, speed.
  grep -E '^#[0-9]+' "$log" | tail -n 1 || true
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$log" || true
done
if [ ${#found[@]} -gt 0 ]; then
  echo "fuzzing: faults found in ${found[*]} (inputs in $faults/)"
  exit 1
fi
echo "fuzzing: no fault found"
