#!/usr/bin/env bash
# Installs what is missing on Debian 12. Idempotent.
#   scripts/setup.sh run    what building, packaging and running the program need (scripts/start.sh)
#   scripts/setup.sh test   that, plus the test toolchain (scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
PROFILE=${1:-test}

RUN_PACKAGES=(
  build-essential cmake pkg-config git librsvg2-bin
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev nlohmann-json3-dev
  libcurl4-openssl-dev libsodium-dev libsecret-1-dev zlib1g-dev
  libcpp-httplib-dev libmicrohttpd-dev libssl-dev libsqlite3-dev libpq-dev
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev clang-format clang ccache
  xvfb xauth chromium webkit2gtk-driver minisign
  dbus-daemon dbus-x11 libglib2.0-bin procps gnome-keyring xdotool
  openssl postgresql sqlite3
  desktop-file-utils appstream systemd
)

case $PROFILE in
  run) APT_PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) APT_PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: scripts/setup.sh run|test" >&2; exit 2 ;;
esac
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
