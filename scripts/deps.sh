#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when missing.
set -euo pipefail
PKGS=(cmake g++ make pkg-config dpkg-dev binutils qt6-base-dev libqcustomplot-dev libsqlite3-dev
      libxlsxwriter-dev libzip-dev libpq-dev mdbtools-dev postgresql libgtest-dev fonts-noto-cjk xvfb xauth sqlite3
      python3-xlrd python3-openpyxl xdotool x11-utils imagemagick dbus-daemon at-spi2-core python3-pyatspi "$@")
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
