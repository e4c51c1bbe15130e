#!/usr/bin/env bash
# kelvane-dft.exe under Wine against the Linux build: the same "dft.bmp",
# byte for byte, and the same refusals.
# Usage: check_engine.sh LINUX_BUILD_DIR   (the Windows build is build-windows/)
set -euo pipefail
cd "$(dirname "$0")/../.."
linux=$1
source tests/windows/wine_env.sh
exe=$win_out/kelvane-dft.exe
work=$win_out/check/engine
rm -rf "$work" && mkdir -p "$work/pictures" "$work/linux" "$work/windows"
"$linux/tests/windows/make-test-pictures" "$work/pictures"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Same picture, same bytes: Linux output beside Windows output, in the
# engine's own default of "dft.bmp" in the current directory.
same_output() {  # name, extra kelvane-dft options...
  local name=$1
  shift
  local tag
  tag=$name$(printf '%s' "$*" | tr -c 'a-z0-9' '_')
  mkdir -p "$work/linux/$tag" "$work/windows/$tag"
  (cd "$work/linux/$tag" && "$OLDPWD/$linux/kelvane-dft" "$@" "../../pictures/$name.bmp" >/dev/null) \
    || { fail "$name${*:+ $*}: the Linux build failed"; return; }
  (cd "$work/windows/$tag" && wine_run 300 "$exe" "$@" "..\\..\\pictures\\$name.bmp" >/dev/null) \
    || { fail "$name${*:+ $*}: kelvane-dft.exe exited with $?"; return; }
  if cmp -s "$work/linux/$tag/dft.bmp" "$work/windows/$tag/dft.bmp"; then
    echo "ok: $name${*:+ $*} ($(stat -c %s "$work/windows/$tag/dft.bmp") bytes, identical)"
  else
    fail "$name${*:+ $*}: dft.bmp differs ($(cmp -l "$work/linux/$tag/dft.bmp" "$work/windows/$tag/dft.bmp" 2>&1 | wc -l) bytes)"
  fi
}

for side in 2 4 6 10 64 130; do
  same_output "noise_$side"
  same_output "sample_$side"
done
same_output topdown_10
same_output sample_256
# Pictures whose values sit on or next to multiples of N: the fft engine
# falls back to the definition there, where the last bit of a sine or cosine
# decides a byte; the engine's own correctly rounded ones give every
# platform the same bits.
for name in uniform_6 checker_64 checker_130 stripes_64 stripes_130 dots_40; do
  same_output "$name"
done
for picture in "$work"/pictures/tie_*.bmp; do
  same_output "$(basename "$picture" .bmp)"
done
# Every engine and thread count gives the same bytes on Windows too.
same_output noise_64 --engine reference
same_output noise_130 --engine exact
same_output sample_256 --engine exact
same_output checker_130 --engine exact
same_output dots_40 --engine exact
same_output noise_130 --threads 1
same_output noise_130 --threads 3

# Each platform's fft engine against its own exact engine, which holds even
# where the two math libraries would part ways at an output that falls back.
for name in sample_256 noise_130 uniform_6 checker_130 stripes_130 dots_40 tie_dot_100 tie_diagonal_106; do
  exact=$work/windows/${name}__engine_exact
  if [ ! -f "$exact/dft.bmp" ]; then
    mkdir -p "$exact"
    (cd "$exact" && wine_run 300 "$exe" --engine exact "..\\..\\pictures\\$name.bmp" >/dev/null) \
      || { fail "$name --engine exact: kelvane-dft.exe exited with $?"; continue; }
  fi
  if cmp -s "$work/windows/$name/dft.bmp" "$exact/dft.bmp"; then
    echo "ok: $name: the fft and exact engines agree on Windows"
  else
    fail "$name: the fft engine differs from the exact engine on Windows"
  fi
done

# Refusals: the exit status of the Linux build, and an existing output left alone.
# A 24-bit BMP of odd side or not square: decoded and padded, as on Linux.
same_output bad_odd_5
same_output bad_wide_8x6

for name in bad_depth_7 bad_short missing; do
  printf 'keep' > "$work/windows/keep.bmp"
  rc=0
  (cd "$work/windows" && wine_run 60 "$exe" "..\\pictures\\$name.bmp" -o keep.bmp >/dev/null 2>"$name.err") || rc=$?
  linux_rc=0
  "$linux/kelvane-dft" "$work/pictures/$name.bmp" -o "$work/linux/keep.bmp" >/dev/null 2>&1 || linux_rc=$?
  if [ "$rc" -ne "$linux_rc" ] || [ "$rc" -eq 0 ]; then
    fail "$name: exit status $rc, Linux $linux_rc"
  elif [ "$(cat "$work/windows/keep.bmp")" != keep ] || ls "$work/windows/"*.tmp >/dev/null 2>&1; then
    fail "$name: the existing output was touched"
  else
    echo "ok: $name refused with $rc: $(tr -d '\r' < "$work/windows/$name.err")"
  fi
done
# PNG, JPEG and other BMPs through the decoder, made square, both views:
# the same files. A batch with a damaged file among them: the same status.
pics=$work/pictures
convert "$pics/sample_130.bmp" "$pics/sample_130.png"
convert "$pics/sample_256.bmp" -crop 256x170+0+40 +repage -quality 90 "$pics/wide.jpg"
convert "$pics/sample_256.bmp" -crop 171x256+30+0 +repage -quality 90 -interlace JPEG "$pics/tall.jpg"
convert "$pics/noise_64.bmp" -alpha set -channel A -fx 'i/w' "$pics/alpha.png"
convert "$pics/sample_64.bmp" -type Palette -compress None BMP3:"$pics/palette.bmp"
head -c 300 "$pics/sample_130.png" > "$pics/cut.png"
same_views() {  # label, kelvane-dft options...
  local label=$1 rc=0 linux_rc=0
  shift
  rm -rf "$work/linux/views" "$work/windows/views"
  (cd "$work/pictures" && "$OLDPWD/$linux/kelvane-dft" "$@" --view both --out-dir ../linux/views >/dev/null 2>&1) || linux_rc=$?
  (cd "$work/pictures" && wine_run 300 "$exe" "$@" --view both --out-dir '..\windows\views' >/dev/null 2>&1) || rc=$?
  if [ "$rc" -ne "$linux_rc" ]; then
    fail "$label: exit status $rc, Linux $linux_rc"
  elif ! diff -r "$work/linux/views" "$work/windows/views" >/dev/null; then
    fail "$label: the outputs differ: $(diff -rq "$work/linux/views" "$work/windows/views" | head -3 | tr '\n' ' ')"
  else
    echo "ok: $label: status $rc, $(ls "$work/windows/views" | wc -l) files identical"
  fi
}
same_views "PNG, JPEG baseline and progressive, PNG with alpha, 8-bit BMP" \
  sample_130.png wide.jpg tall.jpg alpha.png palette.bmp
same_views "cropped, grey, one scale" wide.jpg tall.jpg --fit crop --grey --scale joint
# Every decoder variant: libjpeg-turbo and libpng built for Windows from
# Debian's sources decode as Debian's own on Linux.
crop="-crop 200x150+10+20 +repage"
convert "$pics/sample_256.bmp" $crop -sampling-factor 2x2 -quality 85 "$pics/s420.jpg"
convert "$pics/sample_256.bmp" $crop -sampling-factor 2x1 -quality 85 "$pics/s422.jpg"
convert "$pics/sample_256.bmp" $crop -sampling-factor 1x1 -quality 95 -interlace JPEG "$pics/p444.jpg"
convert "$pics/sample_256.bmp" $crop -colorspace CMYK "$pics/cmyk.jpg"
convert "$pics/sample_256.bmp" $crop -colorspace Gray "$pics/grey-huffman.jpg"
jpegtran -arithmetic -outfile "$pics/grey.jpg" "$pics/grey-huffman.jpg"
/usr/bin/python3 -c 'import sys; from PIL import Image; e = Image.Exif(); e[0x0112] = 6
Image.open(sys.argv[1]).save(sys.argv[2], quality=90, exif=e.tobytes())' "$pics/s420.jpg" "$pics/upright.jpg"
convert "$pics/sample_256.bmp" $crop -depth 16 PNG48:"$pics/deep.png"
convert "$pics/noise_64.bmp" -alpha set -channel A -fx 'i/w' -interlace PNG PNG64:"$pics/interlaced.png"
convert "$pics/sample_256.bmp" $crop -colors 100 -transparent-color black -transparent "#102030" PNG8:"$pics/trns.png"
convert "$pics/sample_256.bmp" $crop -colors 200 -type Palette -compress RLE BMP3:"$pics/rle.bmp"
convert "$pics/sample_256.bmp" $crop -compress None BMP3:"$pics/b24wide.bmp"
# Its table cut to 8 entries: pixels that index past it (black) once came
# from memory that nothing set.
/usr/bin/python3 -c 'import struct, sys; b = open(sys.argv[1], "rb").read()
offset, dib = struct.unpack_from("<II", b, 10); s = bytearray(b[:14 + dib + 32]) + b[offset:]
struct.pack_into("<I", s, 2, len(s)); struct.pack_into("<I", s, 10, 14 + dib + 32); struct.pack_into("<I", s, 46, 0)
open(sys.argv[2], "wb").write(s)' "$pics/palette.bmp" "$pics/short-table.bmp"
same_views "JPEG 4:2:0, 4:2:2, progressive 4:4:4, CMYK, grey arithmetic, EXIF orientation" \
  s420.jpg s422.jpg p444.jpg cmyk.jpg grey.jpg upright.jpg
same_views "PNG 16-bit, interlaced with alpha, palette with tRNS; RLE8, non-square 24-bit and short-table BMP" \
  deep.png interlaced.png trns.png rle.bmp b24wide.bmp short-table.bmp
same_views "a damaged PNG in a batch" noise_10.bmp cut.png sample_10.bmp

rc=0
(cd "$work/windows" && wine_run 60 "$exe" "..\\pictures\\noise_4.bmp" -o 'no\such\folder\dft.bmp' >/dev/null 2>&1) || rc=$?
[ "$rc" -eq 73 ] && echo "ok: unwritable output refused with 73" || fail "unwritable output: exit status $rc, not 73"

# An output that is the input by another spelling or a hard link (the same
# volume and file index) is refused before any work; -o - writes the picture
# to standard output, the file's very bytes.
cp "$work/pictures/noise_4.bmp" "$work/windows/self.bmp"
ln -f "$work/windows/self.bmp" "$work/windows/self-link.bmp"
for out in '.\self.bmp' self-link.bmp; do
  rc=0
  (cd "$work/windows" && wine_run 60 "$exe" self.bmp -o "$out" >/dev/null 2>&1) || rc=$?
  if [ "$rc" -eq 64 ] && cmp -s "$work/windows/self.bmp" "$work/pictures/noise_4.bmp"; then
    echo "ok: -o $out, the input itself, refused with 64"
  else
    fail "-o $out, the input itself: exit status $rc"
  fi
done
rc=0
(cd "$work/windows" && wine_run 60 "$exe" "..\\pictures\\noise_64.bmp" -o - >stdout.bmp 2>/dev/null) || rc=$?
if [ "$rc" -eq 0 ] && cmp -s "$work/windows/stdout.bmp" "$work/linux/noise_64/dft.bmp"; then
  echo "ok: -o - gives the file's bytes on standard output"
else
  fail "-o -: exit status $rc, or other bytes than the file's"
fi

# Writing safely: a link planted at the old fixed temporary name is neither
# followed nor touched, and two writers of one output at once leave one whole
# picture and no temporary file.
safe=$work/windows/safe
mkdir -p "$safe"
printf 'precious' > "$safe/precious"
ln -s precious "$safe/dft.bmp.tmp"
(cd "$safe" && wine_run 60 "$exe" "..\..\pictures\noise_64.bmp" >/dev/null 2>&1) || fail "planted link: exit status $?"
if [ "$(cat "$safe/precious")" = precious ] && [ -L "$safe/dft.bmp.tmp" ] && [ ! -L "$safe/dft.bmp" ] &&
   cmp -s "$safe/dft.bmp" "$work/linux/noise_64/dft.bmp"; then
  echo "ok: a link at the old temporary name is left alone"
else
  fail "planted link: its target or the output is wrong"
fi
rm -f "$safe"/*
raced=0
for round in 1 2 3 4 5; do
  (cd "$safe" && { wine_run 60 "$exe" "..\..\pictures\noise_64.bmp" >/dev/null 2>&1 &
                   wine_run 60 "$exe" "..\..\pictures\noise_130.bmp" >/dev/null 2>&1 & wait; })
  if ! { cmp -s "$safe/dft.bmp" "$work/linux/noise_64/dft.bmp" || cmp -s "$safe/dft.bmp" "$work/linux/noise_130/dft.bmp"; } ||
     [ "$(ls -A "$safe")" != dft.bmp ]; then
    fail "two writers, round $round: $(ls -A "$safe" | tr '\n' ' ')"
    break
  fi
  raced=$round
done
[ "$raced" -eq 5 ] && echo "ok: two writers of one output at once, 5 rounds"
# Twelve at once: a rename that another writer holds up is tried again, and
# every one of them succeeds.
raced=0
for round in 1 2 3; do
  rm -f "$safe"/*
  pids=()
  for i in $(seq 12); do
    (cd "$safe" && wine_run 120 "$exe" "..\..\pictures\noise_$((i % 2 ? 64 : 130)).bmp" >/dev/null 2>"writer$i.err") &
    pids+=($!)
  done
  failed=0
  for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
  if [ "$failed" -ne 0 ] || ! { cmp -s "$safe/dft.bmp" "$work/linux/noise_64/dft.bmp" ||
                                cmp -s "$safe/dft.bmp" "$work/linux/noise_130/dft.bmp"; } ||
     ls "$safe"/*.tmp >/dev/null 2>&1; then
    fail "twelve writers, round $round: $failed failed: $(cat "$safe"/writer*.err | tr -d '\r' | sort | uniq -c | head -3)"
    break
  fi
  raced=$round
done
[ "$raced" -eq 3 ] && echo "ok: twelve writers of one output at once, 3 rounds"

# Closing the console, logging off and shutting down while the output is
# written: stopped as SIGTERM stops it (status 143, one line), the output as
# it was and no temporary file left.
convert -size 2048x2048 xc:gray +noise Random -type TrueColor BMP3:"$work/pictures/noise_2048.bmp"
closing=$work/windows/closing
mkdir -p "$closing"
for event in 2 5 6; do
  for old in yes no; do
    rm -f "$closing"/*
    [ "$old" = yes ] && printf 'old' > "$closing/out.bmp"
    rc=0
    (cd "$closing" && wine_run 120 "$win_out/tests/console_event.exe" "$event" . "$(winepath -w "$exe" 2>/dev/null)" \
       "..\..\pictures\noise_2048.bmp" -o out.bmp >/dev/null 2>"../closing.err") || rc=$?
    said=$(grep kelvane-dft "$work/windows/closing.err" | tr -d '\r' || true)
    kept=no want="out.bmp not made"
    if [ "$old" = yes ]; then
      want="out.bmp left as it was"
      [ "$(cat "$closing/out.bmp" 2>/dev/null)" = old ] && kept=yes
    elif [ ! -e "$closing/out.bmp" ]; then
      kept=yes
    fi
    if [ "$rc" -eq 143 ] && [ "$kept" = yes ] && [ "$said" = "kelvane-dft: terminated; $want" ] &&
       ! ls "$closing"/*.tmp >/dev/null 2>&1; then
      echo "ok: console event $event, an output that $([ "$old" = yes ] && echo existed || echo did not exist): $said"
    else
      fail "console event $event (old output: $old): status $rc, $(ls -A "$closing" | tr '\n' ' '): $said"
    fi
  done
done

# Memory: refused before it is taken, with exit status 71, by the machine's
# own figure (GlobalMemoryStatusEx) for a sparse picture of the largest side
# the reader takes, where the machine is too small for it, and by the figure
# a test gives. That picture needs about 16.1 GB (the fft engine's peak): a
# machine of 15 GB or more may transform it, which is not tried here.
sparse=$work/windows/sparse.bmp
head -c 54 "$work/pictures/noise_64.bmp" > "$sparse"
python3 - "$sparse" <<'PY'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(18); f.write(struct.pack("<ii", 26754, 26754))
    f.truncate(54 + 26754 * 26754 * 3)
PY
settings=("KELVANE_MACHINE_MEMORY=1000000")
memory_kb=$(awk '/^MemTotal:/ {print $2}' /proc/meminfo)
if [ "${memory_kb:-0}" -lt $((15 * 1000 * 1000)) ]; then
  settings=("" "${settings[@]}")
else
  echo "skipped: the refusal by the machine's own memory (this machine has the memory for the largest picture)"
fi
for setting in "${settings[@]}"; do
  rc=0
  picture=sparse.bmp label="by the machine's own memory"
  [ -n "$setting" ] && picture="..\\pictures\\noise_130.bmp" label="with $setting"
  (cd "$work/windows" && { [ -z "$setting" ] || export "${setting?}"; } &&
   wine_run 60 "$exe" "$picture" -o keep.bmp >/dev/null 2>memory.err) || rc=$?
  reason=$(tr -d '\r' < "$work/windows/memory.err")
  if [ "$rc" -eq 71 ] && [[ $reason == *"Not enough memory: a"* ]]; then
    echo "ok: refused $label: $reason"
  else
    fail "memory refusal $label: exit status $rc: $reason"
  fi
done
rm -f "$sparse"

[ "$failures" -eq 0 ] || { echo "check_engine: $failures failure(s)"; exit 1; }
