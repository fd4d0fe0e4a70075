#!/usr/bin/env bash
# Installs the Debian packages Velkaro needs, when missing.
#   install-deps.sh run    what building and running the application needs
#   install-deps.sh test   that, and what the tests and the Windows cross build need (default)
set -euo pipefail
mode=${1:-test}

# Building and running: compilers, Qt and the libraries, the fonts and time zones, and the
# virtual display for a machine without one. The X11 and GLib headers are for the test launcher
# that configuring the build tree looks for.
run_pkgs=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-positioning-dev libqt6positioning6-plugins qt6-pdf-dev
  qt6-svg-dev qcoro-qt6-dev libsqlite3-dev libturbojpeg0-dev libexif-dev libsodium-dev
  libqpdf-dev libcups2-dev postgresql libpq-dev
  libxcb1-dev libx11-dev libglib2.0-dev fonts-dejavu-core tzdata
  xvfb xauth
)
# Testing: tools the tests use, and the Windows cross build with Wine.
test_pkgs=(
  x11-utils poppler-utils binutils cups-daemon cups-client openssl
  g++-mingw-w64-x86-64-posix wine wine64
)

case $mode in
  run) pkgs=("${run_pkgs[@]}") ;;
  test) pkgs=("${run_pkgs[@]}" "${test_pkgs[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
