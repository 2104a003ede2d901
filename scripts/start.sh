#!/usr/bin/env bash
# Builds everything and starts Kivo. Without the desktop host, serves the interface on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [[ -x build/host/kivo ]]; then
  exec build/host/kivo "$@"
fi
exec node scripts/serve.mjs dist
