#!/usr/bin/env bash
# Builds the Debian packages "kivo" and "kivo-sync-server" into build/packages/ and prints their paths.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the packages' paths go to standard output.
scripts/setup.sh run >&2
scripts/build.sh >&2
(cd build && cpack -G DEB >&2)
ls "$PWD"/build/packages/*_"$(sed -n 's/^project(kivo VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)"_*.deb
