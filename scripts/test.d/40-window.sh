#!/usr/bin/env bash
# The window program under Xvfb, as a person uses it: once with no window
# manager, once under openbox, which draws real frames. A display server, a
# window manager and key presses on a loaded machine now and then miss a
# beat, so a failed run is told and tried once more.
set -euo pipefail
cd "$(dirname "$0")/../.."
for wm in none openbox; do
  if ! timeout 300 bash tests/app/window_test.sh build "build/screenshots/$wm" "$wm"; then
    echo "window test ($wm): failed once; running it again"
    timeout 300 bash tests/app/window_test.sh build "build/screenshots/$wm" "$wm"
  fi
done
