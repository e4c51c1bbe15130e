#!/usr/bin/env bash
# Kelvane started as the application menu starts it: the desktop entry's
# Exec line, found on the PATH, on X11 (Qt's xcb plugin); its window has the
# entry's name as WM_CLASS, by which desktops give it the entry's icon; closed
# as a window manager closes it, it ends with status 0.
# Usage: check_launch.sh DESKTOP_ENTRY BIN_DIR LINUX_BUILD_DIR   (on a display)
set -euo pipefail
if [ -z "${KELVANE_IN_XVFB:-}" ]; then
  exec env KELVANE_IN_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" "$@"
fi
entry=$1 bin=$2 linux=$3
id=$(basename "$entry" .desktop)
command=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ *%[fFuUick]//g')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd /tmp && PATH="$bin:$PATH" QT_QPA_PLATFORM=xcb exec timeout 60 $command > "$log" 2>&1) &
app=$!
window=
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --name '^Kelvane$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] || { cat "$log"; echo "FAIL: '$command' showed no window"; exit 1; }
wm_class=$(xprop -id "$window" WM_CLASS | sed 's/.*= //')
[ "$wm_class" = "\"$id\", \"$id\"" ] || { echo "FAIL: WM_CLASS is $wm_class, not the entry's \"$id\""; exit 1; }
"$linux/tests/x11-send-close" "$window"
rc=0
wait "$app" || rc=$?
[ "$rc" -eq 0 ] || { cat "$log"; echo "FAIL: '$command' ended with $rc after the close"; exit 1; }
echo "ok: the entry's '$command' on X11: window Kelvane, WM_CLASS \"$id\", closed with status 0"
