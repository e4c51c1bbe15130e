#!/usr/bin/env bash
# kelvane.exe under Wine as a person uses it, on an X server of its own:
# the window, Open through the platform's dialog, the picture 1:1, DFT and
# the size rule, the About box, a refused file, and the exit status.
# Usage: check_window.sh LINUX_BUILD_DIR   (run by 50-windows.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=$1
if [ -z "${KELVANE_IN_XVFB:-}" ]; then
  exec env KELVANE_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$@"
fi
source tests/windows/wine_env.sh
wine_on_this_display
work=$win_out/check/window
rm -rf "$work" && mkdir -p "$work/pictures" "$work/run"
"$linux/tests/windows/make-test-pictures" "$work/pictures"
picture=$work/pictures/sample_130.bmp
printf 'not a picture\n' > "$work/pictures/notes.txt"
convert "$picture" "$work/expected_picture.png"
# An 8-bit picture with a colour table: whatever a DIB section takes is shown.
convert "$picture" -crop 100x100+0+0 +repage -colors 64 -type Palette -compress None BMP3:"$work/pictures/palette_100.bmp"
convert "$work/pictures/palette_100.bmp" "$work/expected_palette.png"

step() { echo "-- $*"; }
fail() {
  echo "FAIL: $*"
  import -window root "$work/failure.png" 2>/dev/null || true
  echo "(screen at the failure: $work/failure.png)"
  exit 1
}
# wait_for SECONDS DESCRIPTION COMMAND...: polls until the command succeeds.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "$what: not within $seconds s"
    sleep 0.2
  done
}
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_named "$1")" ]; }
no_window() { [ -z "$(window_named "$1")" ]; }
# geometry WINDOW: "x y width height" of the window on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}'
}
geometry_is() { [ "$(geometry "$1" | cut -d' ' -f3,4)" = "$2" ]; }
shot() { import -window root "$work/$1.png"; }
# changed_box A B: the bounding box "w h x y" of the pixels that differ.
changed_box() {
  convert "$work/$1.png" "$work/$2.png" -compose difference -composite -threshold 0 -trim \
    -format '%w %h %X %Y\n' info: | tr -d '+'
}
# same_pixels SHOT X Y W H IMAGE: the screen region equals the image's top-left W x H.
same_pixels() {
  local diff
  convert "$work/$1.png" -crop "$4x$5+$2+$3" +repage "$work/region.png"
  convert "$6" -crop "$4x$5+0+0" +repage "$work/region_expected.png"
  diff=$(compare -metric AE "$work/region.png" "$work/region_expected.png" null: 2>&1 || true)
  [ "$diff" = 0 ] || fail "$1: $4 x $5 at $2,$3 differs from $6 in $diff pixels"
}
keys() {
  xdotool windowfocus --sync "$main" 2>/dev/null || true
  xdotool key --delay 80 "$@"
}

step "start: a 550 x 550 window titled Kelvane"
(cd "$work/run" && exec timeout --kill-after=10 240 wine "$win_out/kelvane.exe") &
app=$!
wait_for 90 "the main window" has_window Kelvane
main=$(window_named Kelvane)
wait_for 10 "550 x 550" geometry_is "$main" "550 550"
read -r wx wy _ _ < <(geometry "$main")
sleep 1
shot start

step "File > Open, the path typed into the platform's dialog"
keys alt+f Return
wait_for 30 "the Open dialog" has_window Open
sleep 0.5
xdotool type --delay 20 "$(winepath -w "$picture")"
xdotool key Return
wait_for 30 "the Open dialog to close" no_window Open
sleep 1
shot opened
read -r bw bh ox oy < <(changed_box start opened)
[ "$bw $bh" = "130 130" ] || fail "the shown picture measures $bw x $bh, not 130 x 130"
[ "$ox" -gt "$wx" ] && [ "$oy" -gt "$((wy + 20))" ] && [ "$ox" -lt "$((wx + 20))" ] \
  || fail "the picture is at $ox,$oy, not at the client area's corner (window at $wx,$wy)"
same_pixels opened "$ox" "$oy" 130 130 "$work/expected_picture.png"
frame=$((ox - wx))
echo "ok: the picture 1:1 at the client corner $ox,$oy (frame $frame px)"

step "IP > DFT: the warning, then the spectrum and the size rule 130 x 162"
keys alt+i Return
wait_for 30 "the box 'Please wait'" has_window "Please wait"
shot please_wait
xdotool key Return
wait_for 120 "the window at 130 x 162" geometry_is "$main" "130 162"
[ "$(geometry "$main" | cut -d' ' -f1,2)" = "$wx $wy" ] || fail "the window moved"
"$linux/kelvane-dft" "$picture" -o "$work/expected_dft.bmp" >/dev/null
# "dft.bmp" goes to the current directory. The platform's Open dialog may
# make the chosen file's folder the current one (Windows does without
# OFN_NOCHANGEDIR; Wine does so in most runs), so it is beside the picture or
# in the start folder, in exactly one of them.
written=()
for folder in "$work/pictures" "$work/run"; do
  [ -e "$folder/dft.bmp" ] && written+=("$folder/dft.bmp")
done
[ ${#written[@]} -eq 1 ] || fail "dft.bmp written ${#written[@]} times: ${written[*]}"
cmp -s "${written[0]}" "$work/expected_dft.bmp" || fail "${written[0]} differs from the Linux build's"
where=$([ "${written[0]}" = "$work/pictures/dft.bmp" ] && echo "beside the picture" || echo "in the start folder")
convert "$work/expected_dft.bmp" "$work/expected_dft.png"
sleep 1
shot transformed
same_pixels transformed "$ox" "$oy" "$((130 - 2 * frame))" "$((wy + 162 - frame - oy))" "$work/expected_dft.png"
echo "ok: dft.bmp ($where) identical to Linux, shown 1:1, window 130 x 162 at the same place"

step "Help: the About box at the client corner, closed by Esc"
about_box() { xdotool search --onlyvisible --class 'kelvane.exe' 2>/dev/null | grep -vx "$main" | head -n 1; }
has_about() { [ -n "$(about_box)" ]; }
no_about() { [ -z "$(about_box)" ]; }
keys alt+h
wait_for 30 "the About box" has_about
about=$(about_box)
read -r ax ay aw ah < <(geometry "$about")
sleep 0.5
shot about
[ "$((ax - ox))" -le 0 ] && [ "$((ax - ox))" -ge -4 ] && [ "$((ay - oy))" -le 0 ] && [ "$((ay - oy))" -ge -4 ] \
  || fail "the About box is at $ax,$ay, the client corner at $ox,$oy"
[ "$aw" -gt 200 ] && [ "$ah" -gt 100 ] || fail "the About box measures $aw x $ah"
xdotool key Escape
wait_for 10 "Esc to close the About box" no_about
sleep 0.5
shot about_closed
same_pixels about_closed "$ox" "$oy" "$((130 - 2 * frame))" "$((wy + 162 - frame - oy))" "$work/expected_dft.png"
echo "ok: About box ${aw} x ${ah} at $ax,$ay; Esc closed it; the window unchanged"

step "File > Open of a file that is no bitmap: the warning, an empty window"
keys alt+f Return
wait_for 30 "the Open dialog" has_window Open
sleep 0.5
xdotool type --delay 20 "$(winepath -w "$work/pictures/notes.txt")"
xdotool key Return
named_kelvane() { [ "$(xdotool search --onlyvisible --name '^Kelvane$' 2>/dev/null | wc -l)" -eq "$1" ]; }
wait_for 30 "the warning 'Kelvane'" named_kelvane 2
shot cannot_load
xdotool key Return
wait_for 10 "the warning to close" named_kelvane 1
sleep 0.5
shot empty
convert "$work/empty.png" -crop "$((130 - 2 * frame))x$((wy + 162 - frame - oy))+$ox+$oy" +repage \
  -format '%k %[pixel:p{0,0}]' info: > "$work/empty.txt"
[ "$(cat "$work/empty.txt")" = "1 srgb(255,255,255)" ] || fail "the client area is not plain white: $(cat "$work/empty.txt")"
echo "ok: warning shown, client area white"

step "File > Open of an 8-bit picture with a colour table: shown 1:1"
keys alt+f Return
wait_for 30 "the Open dialog" has_window Open
sleep 0.5
xdotool type --delay 20 "$(winepath -w "$work/pictures/palette_100.bmp")"
xdotool key Return
wait_for 30 "the Open dialog to close" no_window Open
sleep 1
shot palette
same_pixels palette "$ox" "$oy" 100 100 "$work/expected_palette.png"
echo "ok: the 8-bit picture 1:1"

step "close the window: exit status 0"
keys alt+F4
rc=0
wait "$app" || rc=$?
[ "$rc" -eq 0 ] || fail "kelvane.exe ended with $rc"
echo "ok: kelvane.exe ended with 0"

# A picture in a folder whose name no single-byte code page holds, chosen as
# a user does in the folder that the Open dialog starts in: the job reads it
# by the dialog's whole path and writes "dft.bmp" beside it. xdotool cannot
# type such names into Wine, so the program starts in that folder, which the
# dialog shows first when it remembers no other (Wine remembers the last one
# per program) and which holds bitmaps, and the name typed is the picture's.
job_in_a_unicode_folder() {
  local folder="$work/日本語 Привет é 🌹"
  mkdir -p "$folder"
  cp "$picture" "$folder/pic.bmp"
  step "a picture in \"${folder##*/}\": Open, DFT, dft.bmp beside it"
  timeout 60 wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\ComDlg32' /f >/dev/null 2>&1 || true
  (cd "$folder" && exec timeout --kill-after=10 240 wine "$win_out/kelvane.exe") &
  app=$!
  wait_for 90 "the main window" has_window Kelvane
  main=$(window_named Kelvane)
  keys alt+f Return
  wait_for 30 "the Open dialog" has_window Open
  sleep 0.5
  xdotool type --delay 20 pic.bmp
  xdotool key Return
  wait_for 30 "the Open dialog to close" no_window Open
  keys alt+i Return
  wait_for 30 "the box 'Please wait'" has_window "Please wait"
  xdotool key Return
  done_or_refused() { geometry_is "$main" "130 162" || named_kelvane 2; }
  wait_for 120 "the spectrum or a warning" done_or_refused
  named_kelvane 1 || fail "the job refused the picture in \"${folder##*/}\""
  cmp -s "$folder/dft.bmp" "$work/expected_dft.bmp" || fail "$folder/dft.bmp is missing or differs from the Linux build's"
  keys alt+F4
  wait "$app" || fail "kelvane.exe ended with $?"
  echo "ok: dft.bmp in \"${folder##*/}\" identical to Linux"
}
job_in_a_unicode_folder
