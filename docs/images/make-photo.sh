#!/usr/bin/env bash
# Draws the README's photograph-like scene with ImageMagick (sky, sun,
# mountains, a field, trees, a house, a little blur and sensor noise) and
# writes it as photo.jpg (make-images.sh makes its views). Usage:
# docs/images/make-photo.sh
set -euo pipefail
cd "$(dirname "$0")"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
W=480 H=320
convert -size ${W}x${H} gradient:'#5d8fd0'-'#f3dcb4' "$t/sky.png"
convert -size ${W}x${H} xc:none -fill '#fff6d8' -draw 'circle 350,95 350,120' -blur 0x6 "$t/sun.png"
convert -size ${W}x${H} plasma:fractal -seed 11 -colorspace Gray -blur 0x1.2 +level-colors '#3b4658','#9aa3b5' "$t/mtex.png"
convert -size ${W}x${H} plasma:fractal -seed 5 -colorspace Gray +level-colors '#2c5220','#8cb255' "$t/ftex.png"
convert -size ${W}x${H} xc:black -fill white \
  -draw 'polygon 0,200 60,150 110,170 170,110 230,160 280,130 340,175 400,140 480,185 480,320 0,320' "$t/mmask.png"
convert -size ${W}x${H} xc:black -fill white -draw 'path "M 0,235 C 120,215 300,250 480,228 L 480,320 L 0,320 Z"' "$t/fmask.png"
convert -size ${W}x${H} xc:none -fill '#f2f2f2' -draw 'polygon 150,128 170,110 190,128 180,124 170,130 160,125' \
  -draw 'polygon 266,142 280,130 294,142 286,140 280,145 273,140' \
  -draw 'polygon 386,152 400,140 414,152 406,150 400,155 393,150' "$t/snow.png"
convert "$t/sky.png" "$t/sun.png" -composite \
  \( "$t/mtex.png" "$t/mmask.png" -alpha off -compose copy_opacity -composite \) -compose over -composite \
  "$t/snow.png" -compose over -composite \
  \( "$t/ftex.png" "$t/fmask.png" -alpha off -compose copy_opacity -composite \) -compose over -composite "$t/scene.png"
convert "$t/scene.png" -fill '#3a2a1a' -draw 'rectangle 96,190 101,250' -fill '#2d5a2a' -draw 'circle 98,185 98,160' \
  -fill '#3a2a1a' -draw 'rectangle 396,200 400,245' -fill '#335f2c' -draw 'circle 398,195 398,176' \
  -fill '#d9d2c0' -draw 'rectangle 250,215 300,250' -fill '#8a3b2a' -draw 'polygon 244,217 275,192 306,217' \
  -fill '#3b3024' -draw 'rectangle 268,230 280,250' \
  -fill '#6c8fb8' -draw 'rectangle 255,222 264,230' -draw 'rectangle 285,222 294,230' \
  -blur 0x0.6 -attenuate 0.25 +noise Gaussian -quality 90 photo.jpg
