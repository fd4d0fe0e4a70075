#!/usr/bin/env bash
# Builds the icon group of the executable from the square application image: 256 pixels as PNG,
# and 48, 32 and 16 pixels each in 4-bit, 8-bit and 32-bit colour.
# Usage: make_icon.sh <ImageMagick convert> <image.png> <out.ico>
set -euo pipefail
convert=$1
in=$2
out=$3
sizes=(48 32 16)
args=()
for colours in 16 256; do
  for s in "${sizes[@]}"; do
    args+=('(' -clone 0 -resize "${s}x${s}" -type Palette -colors "$colours" ')')
  done
done
for s in "${sizes[@]}"; do
  args+=('(' -clone 0 -resize "${s}x${s}" -type TrueColorAlpha ')')
done
"$convert" "$in" -background none -resize 256x256 "${args[@]}" "$out"
