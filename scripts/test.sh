#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once on the normal build,
# once more on a build with the address and undefined-behaviour sanitizers; then the Windows host,
# cross-built with mingw-w64, under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 0700 "$XDG_RUNTIME_DIR"
for preset in default asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$(nproc)"
done

echo "== windows host (Wine)"
# Whatever happens, the run's Wine server and virtual display do not outlive it.
trap 'bash tests/host/wine_session.sh stop build/windows' EXIT
cmake --preset windows >/dev/null
cmake --build --preset windows
# The Wine part is bounded as a whole, besides each run's own limits.
timeout 600 ctest --preset windows
