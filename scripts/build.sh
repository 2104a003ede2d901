#!/usr/bin/env bash
# Configures and builds the interface, the host and the sync server into build/ (installed under
# /usr by `cmake --install build`, or PREFIX). KIVO_WERROR=ON turns warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DCMAKE_INSTALL_PREFIX="${PREFIX:-/usr}" \
  -DKIVO_WERROR="${KIVO_WERROR:-OFF}" >/dev/null
cmake --build build -j "$(nproc)"
