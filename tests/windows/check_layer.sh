#!/usr/bin/env bash
# The Win32 layer's scenarios (tests/platform), built for Windows, on Wine's
# Win32 on a display of its own. Every scenario must pass, except those in
# win32/known_differences.txt, each with its reason.
# Usage: check_layer.sh   (run by 50-windows.sh, after build and prefix)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${KELVANE_IN_XVFB:-}" ]; then
  exec env KELVANE_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$@"
fi
source tests/windows/wine_env.sh
wine_on_this_display
exe=$win_out/tests/platform_tests.exe
work=$win_out/check/layer
rm -rf "$work" && mkdir -p "$work"
known=$(grep -v '^#' tests/windows/win32/known_differences.txt | awk 'NF {print $1}' | paste -sd: -)

rc=0
(cd "$work" && wine_run 400 "$exe" --gtest_filter="-$known" --gtest_brief=1) > "$work/agreeing.log" 2>&1 || rc=$?
tr -d '\r' < "$work/agreeing.log" | grep -v 'Read access denied' | tail -n 40
[ "$rc" -eq 0 ] || { echo "FAIL: scenarios of the layer fail on Win32 (exit $rc): $work/agreeing.log"; exit 1; }

(cd "$work" && wine_run 400 "$exe" --gtest_filter="$known" --gtest_output="xml:known.xml") > "$work/known.log" 2>&1 || true
agree=()
for test in ${known//:/ }; do
  name=${test#*.}
  if grep -q "name=\"$name\".*result=\"completed\"" "$work/known.xml" \
     && ! grep -A1 "name=\"$name\"" "$work/known.xml" | grep -q '<failure'; then
    agree+=("$test")
  fi
done
# Wine is not always consistent here (the Open dialog's current directory),
# so a known difference that agrees is noted, not failed.
[ ${#agree[@]} -eq 0 ] || echo "note: the same on Win32 this time: ${agree[*]}"
echo "ok: the other scenarios agree with Win32; $(( $(tr ':' '\n' <<<"$known" | wc -l) - ${#agree[@]} )) known differences still differ (win32/known_differences.txt)"
