# Sourced by the Windows checks: a Wine of our own under build-windows/, and
# bounded waits around everything that Wine runs.
#   fresh_wine_prefix   makes a new prefix (the first start takes seconds)
#   wine_run SECONDS PROGRAM.exe ARGS...   runs one program, its exit status kept
#   unmanaged_windows   Wine draws and places the windows itself
#   stop_wine           ends this prefix's Wine processes
#   wine_on_this_display   a Wine of this display only, ended when the script ends
win_out=${WIN_OUT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build-windows}
export WINEPREFIX="$win_out/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installers on the first start: nothing here needs them.
export WINEDLLOVERRIDES="mscoree=;mshtml="

fresh_wine_prefix() {
  stop_wine
  rm -rf "$WINEPREFIX"
  local start=$SECONDS
  timeout 180 wineboot --init >/dev/null 2>&1 || { echo "wine: wineboot did not finish within 180 s" >&2; return 1; }
  timeout 120 wineserver -w || { echo "wine: the prefix did not settle within 120 s" >&2; return 1; }
  echo "wine: fresh prefix $WINEPREFIX in $((SECONDS - start)) s"
}

wine_run() {
  local seconds=$1
  shift
  local rc=0
  timeout --kill-after=10 "$seconds" wine "$@" || rc=$?
  # Now and then Wine itself fails to start a program (status 1, seen once in
  # many runs); our programs' own failures give other statuses, or fail again.
  if [ "$rc" -eq 1 ]; then
    echo "wine: $1 ended with status 1; running it once more" >&2
    rc=0
    timeout --kill-after=10 "$seconds" wine "$@" || rc=$?
  fi
  [ "$rc" -eq 124 ] && echo "wine: $* did not end within $seconds s" >&2
  return "$rc"
}

# Windows that Wine frames and places itself, as Windows does, with no window
# manager: the X window is then the whole Windows window (its outer size is
# what the program sets), and nothing waits for a window manager's answer.
unmanaged_windows() {
  timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  timeout 60 wineserver -w
}

stop_wine() {
  if [ -d "$WINEPREFIX" ]; then timeout 30 wineserver -k 2>/dev/null || true; fi
}

# Wine's processes belong to the display they started on: start afresh on
# this one, and end with the calling script.
wine_on_this_display() {
  stop_wine
  trap stop_wine EXIT
  [ -d "$WINEPREFIX" ] || fresh_wine_prefix
  unmanaged_windows
}
