# Sourced by the package checks that start kelvane.exe under Wine as a user
# does (after wine_env.sh, with the caller's ok and fail):
#   window_opens_and_closes WHAT DIR WINE_ARGS...
# runs `wine WINE_ARGS...` in DIR, waits for Kelvane's window, closes it with
# Alt+F4 and expects the program to end with status 0.
window_opens_and_closes() {
  local what=$1 dir=$2
  shift 2
  (cd "$dir" && exec timeout --kill-after=10 120 wine "$@") &
  local app=$! main="" rc=0
  local end=$((SECONDS + 90))
  until main=$(xdotool search --onlyvisible --name '^Kelvane$' 2>/dev/null | head -n 1 || true)
        [ -n "$main" ] || [ "$SECONDS" -ge "$end" ]; do
    sleep 0.2
  done
  if [ -z "$main" ]; then
    fail "$what showed no window within 90 s"
    kill "$app" 2>/dev/null || true
    wait "$app" || true
    return
  fi
  ok "$what shows its window"
  sleep 1
  xdotool windowfocus --sync "$main" 2>/dev/null || true
  xdotool key alt+F4
  wait "$app" || rc=$?
  [ "$rc" -eq 0 ] && ok "$what closed with 0" || fail "$what ended with $rc"
}
