#!/usr/bin/env bash
# Builds the Debian packages "kivo" and "kivo-sync-server" into build/packages/ and prints their paths.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
scripts/build.sh
(cd build && cpack -G DEB >/dev/null)
ls "$PWD"/build/packages/*_"$(sed -n 's/^project(kivo VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)"_*.deb
