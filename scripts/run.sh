#!/usr/bin/env bash
# Builds Velkaro and starts it. The first run prepares the installation (velkaro-setup),
# which prints the fallback administrator password and the sample PIN once.
# Without a display it starts a virtual one (Xvfb) and runs the application there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

bin=build/default/bin
if [ ! -f "$bin/data/velkaro.ini" ]; then
  echo "First run: preparing this installation."
  "$bin/velkaro-setup"
fi

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi
xvfb_pid=
stop_xvfb() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
if [ -z "${DISPLAY:-}" ]; then
  n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1366x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap stop_xvfb EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  export DISPLAY=":$n"
  echo "No DISPLAY: started Xvfb on $DISPLAY; Velkaro runs there."
fi
"$bin/velkaro" "$@"
