#!/usr/bin/env bash
# Seeds for the decoder's fuzzing: small pictures of every kind we take, as
# ImageMagick writes them, and the crafted shapes of make_decoder_seeds.py.
# Usage: make_decoder_seeds.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
src="$dir/src.ppm"
convert -size 9x6 plasma:fractal -seed 7 "$src"
convert "$src" "$dir/rgb.png"
convert "$src" -colorspace Gray "$dir/grey.png"
convert "$src" -alpha set -channel A -fx 'i/w' "$dir/rgba.png"
convert "$src" PNG8:"$dir/palette.png"
convert "$src" -interlace PNG "$dir/interlaced.png"
convert "$src" -depth 16 PNG48:"$dir/deep.png"
convert "$src" -quality 80 "$dir/base.jpg"
convert "$src" -quality 80 -interlace JPEG "$dir/prog.jpg"
convert "$src" -colorspace Gray "$dir/grey.jpg"
convert "$src" -type Palette -compress None BMP3:"$dir/palette.bmp"
convert "$src" -sampling-factor 2x1 -quality 80 "$dir/s422.jpg"
convert "$src" -colorspace CMYK "$dir/cmyk.jpg"
jpegtran -arithmetic -outfile "$dir/arith.jpg" "$dir/base.jpg"
convert "$src" -define jpeg:restart-interval=1 "$dir/restart.jpg"
convert "$src" -type Palette -compress RLE BMP3:"$dir/rle.bmp"
convert "$src" -alpha on -define bmp:format=bmp4 "$dir/deep.bmp"
convert "$src" -colors 2 -type Palette -depth 1 BMP3:"$dir/one.bmp"
rm "$src"
/usr/bin/python3 "$(dirname "$0")/make_decoder_seeds.py" "$dir"
