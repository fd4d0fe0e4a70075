#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need, when missing.
set -euo pipefail
pkgs=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-positioning-dev libqt6positioning6-plugins qt6-pdf-dev
  qt6-svg-dev qcoro-qt6-dev libsqlite3-dev libturbojpeg0-dev libexif-dev libsodium-dev
  xvfb xauth x11-utils poppler-utils binutils fonts-dejavu-core tzdata
  g++-mingw-w64-x86-64-posix wine wine64
)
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
