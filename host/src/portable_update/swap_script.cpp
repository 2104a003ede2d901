#include "portable_update/swap_script.h"

namespace kivo::update {

// Every step carries its own "|| rollback": a failing command inside `{ ...; } || rollback` would
// not stop the block, whatever `set -e` says.
const std::string_view kSwapScript = R"SH(#!/bin/sh
set -u
target=$1
staged=$2
pid=$3
backup="$target.kivo-backup-$pid"
script=$0
trap 'rm -f -- "$script"' EXIT

# Wait for the program to end: 160 looks, 250 ms apart (40 seconds).
tries=0
while [ "$tries" -lt 160 ] && kill -0 "$pid" 2>/dev/null; do
  sleep 0.25
  tries=$((tries + 1))
done
if kill -0 "$pid" 2>/dev/null; then exit 10; fi

start_target() {
  cd -- "$(dirname -- "$target")" || return 1
  "$target" </dev/null >/dev/null 2>&1 &
  started=$!
}

rollback() {
  if [ -e "$backup" ]; then
    rm -f -- "$target" 2>/dev/null
    mv -f -- "$backup" "$target" 2>/dev/null
  fi
  if [ -e "$target" ]; then start_target 2>/dev/null; fi
  exit 11
}

mv -f -- "$target" "$backup" || rollback
mv -f -- "$staged" "$target" || rollback
start_target || rollback
sleep 0.5
# The new program must still be running before the old one is let go.
kill -0 "$started" 2>/dev/null || rollback
rm -f -- "$backup"
exit 0
)SH";

}  // namespace kivo::update
