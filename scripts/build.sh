#!/usr/bin/env bash
# Configures and builds the interface, the host and the sync server into build/ (installed under
# /usr by `cmake --install build`, or PREFIX).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DCMAKE_INSTALL_PREFIX="${PREFIX:-/usr}" >/dev/null
cmake --build build -j "$(nproc)"
