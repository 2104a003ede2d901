#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12. Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev nlohmann-json3-dev
  libcurl4-openssl-dev libsodium-dev libsecret-1-dev zlib1g-dev
  libgtest-dev libgmock-dev clang-format clang
  xvfb xauth chromium webkit2gtk-driver minisign
  dbus-daemon dbus-x11 libglib2.0-bin procps gnome-keyring xdotool
  libcpp-httplib-dev libmicrohttpd-dev libssl-dev openssl libsqlite3-dev libpq-dev postgresql sqlite3
)
command -v node >/dev/null 2>&1 || APT_PACKAGES+=(nodejs npm)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

if [[ ! -d node_modules ]] || [[ package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund
fi
