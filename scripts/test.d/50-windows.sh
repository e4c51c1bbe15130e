#!/usr/bin/env bash
# The Windows build under Wine: the engine against the Linux build, the Win32
# layer's scenarios on real Win32, and kelvane.exe driven as a person would.
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=${KELVANE_LINUX_BUILD:-build}

bash scripts/build-windows.sh
# The Linux side: the reference outputs and the test pictures.
cmake --build "$linux" --target kelvane-dft make-test-pictures >/dev/null \
  || { echo "50-windows: the Linux build in $linux lacks kelvane-dft or make-test-pictures" >&2; exit 1; }

source tests/windows/wine_env.sh
trap stop_wine EXIT
fresh_wine_prefix
bash tests/windows/check_engine.sh "$linux"
