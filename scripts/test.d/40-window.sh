#!/usr/bin/env bash
# The window program under Xvfb, as a person uses it: once with no window
# manager, once under openbox, which draws real frames.
set -euo pipefail
cd "$(dirname "$0")/../.."
for wm in none openbox; do
  timeout 300 bash tests/app/window_test.sh build "build/screenshots/$wm" "$wm"
done
