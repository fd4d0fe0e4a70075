#!/usr/bin/env bash
# Builds the codec fuzzer with clang and libFuzzer + AddressSanitizer and runs it.
# Usage: bench/engine/fuzz.sh [seconds, default 180] [work folder, default a temporary one]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-180}"
work="${2:-$(mktemp -d)}"
mkdir -p "$work/corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC \
  -I"$root/platform/engine/include" $(pkg-config --cflags Qt6Core) \
  "$here/fuzz_decode.cpp" "$root/platform/engine/src/codec.cpp" \
  $(pkg-config --libs Qt6Core) -o "$work/fuzz_decode"
"$work/fuzz_decode" -max_total_time="$seconds" -rss_limit_mb=1024 -max_len=65536 \
  -timeout=5 "$work/corpus"
echo "fuzz: ${seconds}s without a crash; corpus in $work/corpus"
