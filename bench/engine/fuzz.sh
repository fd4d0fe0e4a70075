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
# The sanitizers' own bookkeeping grows with the run: the freed-memory quarantine is kept small
# and the process may grow to libFuzzer's default of 2 GB, while any single allocation above
# 256 MB (far beyond what a 64 KB input may make the decoder allocate) still fails the run.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32" \
"$work/fuzz_decode" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=256 \
  -max_len=65536 -timeout=5 "$work/corpus"
echo "fuzz: ${seconds}s without a crash; corpus in $work/corpus"
