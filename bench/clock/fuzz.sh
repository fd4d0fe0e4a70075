#!/usr/bin/env bash
# Builds the photo-reduction fuzzer with clang and libFuzzer + AddressSanitizer and runs it on
# seeds of every kind it reads (JPEG with EXIF and orientation, progressive JPEG, PNG with
# alpha, GIF, BMP). Needs clang (apt-get install clang) and ImageMagick.
# Usage: bench/clock/fuzz.sh [seconds, default 180] [work folder, default a temporary one]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-180}"
work="${2:-$(mktemp -d)}"
mkdir -p "$work/corpus" "$work/seeds"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC \
  -I"$root/app/shell" $(pkg-config --cflags Qt6Gui libturbojpeg libexif) \
  "$here/fuzz_foto.cpp" "$root/app/shell/foto_reducida.cpp" \
  $(pkg-config --libs Qt6Gui libturbojpeg libexif) -o "$work/fuzz_foto"

# Seeds. The EXIF segment (little-endian TIFF: Make, Orientation 6) is spliced in after SOI.
s="$work/seeds"
convert -size 600x40 gradient:red-blue -quality 90 "$s/plain.jpg"
convert -size 600x40 gradient:red-blue -interlace JPEG "$s/progressive.jpg"
convert -size 40x30 gradient:white-black -colorspace Gray "$s/gray.jpg"
convert -size 520x20 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'rectangle 0,0 200,10' "$s/alpha.png"
convert -size 530x10 gradient:yellow-green "$s/frame.gif"
convert -size 530x10 gradient:yellow-green "$s/plain.bmp"
exif_app1() {
  printf '\xff\xe1\x00\x39Exif\x00\x00II*\x00\x08\x00\x00\x00\x02\x00'
  printf '\x0f\x01\x02\x00\x0b\x00\x00\x00\x26\x00\x00\x00'
  printf '\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00'
  printf '\x00\x00\x00\x00VelkaroCam\x00'
}
{ head -c 2 "$s/plain.jpg"; exif_app1; tail -c +3 "$s/plain.jpg"; } > "$s/exif6.jpg"

# The readers report every damaged input; the fuzzer does not need to hear it.
export QT_LOGGING_RULES="qt.gui.imageio*=false"
"$work/fuzz_foto" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
  -timeout=10 "$work/corpus" "$s"
echo "fuzz: ${seconds}s without a crash; corpus in $work/corpus"
