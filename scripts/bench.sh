#!/usr/bin/env bash
# The engines' benchmark on the release build that `make build` made: the
# tables on the terminal, the same as CSV in build/bench.csv (the worst-case
# pictures' rows in build/bench-families.csv). Options for kelvane-bench can
# be given in BENCH_ARGS, e.g.
#   make bench BENCH_ARGS="--sizes 128,256,512 --max-reference 256 --families 512"
# The whole-process comparison's largest sides are long, so they run only
# when asked: 8192 (about six minutes more, ten more for each picture with
# --process-exact-max 8192) and 13378 (on all threads, where the memory is
# available):
#   make bench BENCH_ARGS="--processes 1024,2048,4096,8192 --large-process 13378"
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/kelvane-bench
[ -x "$bench" ] || { echo "bench: $bench is missing; run 'make build'" >&2; exit 1; }
# shellcheck disable=SC2086
"$bench" --csv build/bench.csv ${BENCH_ARGS:-}
if [ -x build/kelvane-paint-bench ]; then build/kelvane-paint-bench; fi
bash bench/png_vs_bmp.sh build
bash bench/outputs_cost.sh build
