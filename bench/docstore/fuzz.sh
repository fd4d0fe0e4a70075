#!/usr/bin/env bash
# Builds the store codec fuzzer with clang and libFuzzer + AddressSanitizer and runs it for
# the time given. Usage: bench/docstore/fuzz.sh [seconds, default 180] [work folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-180}"
work="${2:-$(mktemp -d)}"
mkdir -p "$work/corpus"
src="$root/platform/docstore/src"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC \
  -I"$root/platform/docstore/include" -I"$src" $(pkg-config --cflags Qt6Core) \
  "$here/fuzz_store_codec.cpp" "$src/codec.cpp" "$src/value.cpp" "$src/client.cpp" \
  $(pkg-config --libs Qt6Core) -o "$work/fuzz_store_codec"
# A few documents of the store's own to start from.
printf '\x01\x00' > "$work/corpus/empty"
printf '\x01\x02\x05fecha\x05\x0a2025-03-01\x04tipo\x08\x02\x02\x09\x01\x01k\x00' > "$work/corpus/punch"
"$work/fuzz_store_codec" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
  -timeout=5 "$work/corpus"
echo "fuzz: ${seconds}s without a crash; corpus in $work/corpus"
