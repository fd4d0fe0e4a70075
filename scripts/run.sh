#!/usr/bin/env bash
# Builds what running Velkaro needs (the launcher, the application module, the plug-ins and the
# set-up tool) and starts it; scripts/test.sh builds and runs the rest. The packages and the build
# write to build/run.log, shown when they fail. The first run prepares the installation
# (velkaro-setup), which prints the fallback administrator password and the sample PIN once.
# Without a display it starts a virtual one (Xvfb) and runs the application there.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/run.log
echo "Velkaro: installing what is missing and building the application (log: $log)..."
if ! {
  bash scripts/install-deps.sh run &&
    cmake --preset default &&
    cmake --build --preset default --target velkaro app velkaro-setup
} >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "Velkaro: the preparation failed; the whole log is in $log" >&2
  exit 1
fi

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
app_pid=
stop_all() {
  # The application first, so that it never sees its display vanish under it.
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
if [ -z "${DISPLAY:-}" ]; then
  n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1366x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  export DISPLAY=":$n"
  cat <<EOF_MSG
This machine has no display: Velkaro runs on a virtual one (Xvfb, DISPLAY=:$n), so no window
appears here. To see it, take a picture of that display from another terminal:
  DISPLAY=:$n import -window root velkaro.png
or run this script from a desktop session. Press Ctrl+C here to stop Velkaro.
EOF_MSG
fi
trap 'stop_all; exit 130' INT TERM
trap stop_all EXIT
"$bin/velkaro" "$@" &
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=
exit "$status"
