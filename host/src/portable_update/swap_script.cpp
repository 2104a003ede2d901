#include "portable_update/swap_script.h"

namespace kivo::update {

// A program stays at the target path at every instant: the backup is a second name for the old
// program (a hard link, or a copy where the file system has none), and one rename puts the
// release in its place. The backup carries this script's process id, so a program starting
// meanwhile leaves it to the script, and the next start after a killed script clears it.
// Every step carries its own "|| rollback": a failing command inside `{ ...; } || rollback` would
// not stop the block, whatever `set -e` says. `-T` (GNU) never treats a planted link to a folder
// as a folder to move into; the program's folder is the target's path up to its last "/", as
// $(dirname) would strip a trailing newline from it.
const std::string_view kSwapScript = R"SH(#!/bin/sh
set -u
target=$1
staged=$2
pid=$3
backup="$target.kivo-backup-$$"
folder="${target%/*}/"
script=$0
trap 'rm -f -- "$script"' EXIT

# A zombie has ended: a process runs while its state is neither Z nor X.
running() {
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  state=${stat##*) }
  case $state in Z* | X* | x*) return 1 ;; esac
  return 0
}

# Wait for the program to end: 160 looks, 250 ms apart (40 seconds).
tries=0
while [ "$tries" -lt 160 ] && running "$pid"; do
  sleep 0.25
  tries=$((tries + 1))
done
if running "$pid"; then exit 10; fi

start_target() {
  cd -- "$folder" || return 1
  "$target" </dev/null >/dev/null 2>&1 &
  started=$!
}

swapped=0
rollback() {
  if [ "$swapped" = 1 ]; then
    mv -f -T -- "$backup" "$target" 2>/dev/null
  else
    rm -f -- "$backup" 2>/dev/null
  fi
  start_target 2>/dev/null
  exit 11
}

ln -f -T -- "$target" "$backup" 2>/dev/null ||
  cp -p -T --remove-destination -- "$target" "$backup" || rollback
mv -f -T -- "$staged" "$target" || rollback
swapped=1
start_target || rollback
sleep 0.5
# The new program must still be running before the old one is let go.
running "$started" || rollback
rm -f -- "$backup"
exit 0
)SH";

}  // namespace kivo::update
