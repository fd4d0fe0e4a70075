#!/usr/bin/env bash
# One Wine session for a test run: a virtual display and a fresh Wine prefix, both under the
# build folder given as $2, described in <build>/wine/session.env for wine_run.sh.
#   wine_session.sh start <build-dir>   starts Xvfb, creates the prefix (about 10 s)
#   wine_session.sh stop <build-dir>    stops the prefix's wine server and Xvfb, removes the prefix
set -euo pipefail
action=$1
dir=$(realpath -m "$2")/wine
env_file=$dir/session.env

stop() {
  if [ -f "$env_file" ]; then
    # shellcheck disable=SC1090
    . "$env_file"
    WINEPREFIX=$WINEPREFIX timeout 30 wineserver -k >/dev/null 2>&1 || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    rm -f "$env_file"
  fi
  rm -rf "$dir/prefix"
}

case $action in
  start)
    stop
    mkdir -p "$dir"
    n=120
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    # Large enough for a 1920 x 1080 window at 144 DPI.
    setsid Xvfb ":$n" -screen 0 2560x1600x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
    cat >"$env_file" <<EOF
export DISPLAY=:$n
export WINEPREFIX=$dir/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
XVFB_PID=$xvfb_pid
EOF
    # shellcheck disable=SC1090
    . "$env_file"
    # Wine's services inherit the caller's pipes unless they get their own.
    mkdir -p "$WINEPREFIX"
    timeout 60 wineserver -p </dev/null >/dev/null 2>&1
    timeout 120 wine wineboot -i </dev/null >/dev/null 2>&1
    # Without a window manager a window's exit is quicker when Wine does not manage it.
    timeout 30 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
      </dev/null >/dev/null 2>&1
    echo "Wine session on $DISPLAY, prefix $WINEPREFIX"
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop <build-dir>" >&2; exit 2 ;;
esac
