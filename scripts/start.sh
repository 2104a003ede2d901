#!/usr/bin/env bash
# Installs what building and running need, builds, and starts Kivo (arguments go to the program).
# Without the desktop host, serves the interface on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
scripts/build.sh
if [[ -x build/host/kivo ]]; then
  exec build/host/kivo "$@"
fi
exec node scripts/serve.mjs dist
