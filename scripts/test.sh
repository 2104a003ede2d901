#!/usr/bin/env bash
# Builds everything and runs every check and test suite; ends with "N passed, N failed".
# Optional arguments pick suites: lint unit host e2e sanitize tsan (default: all).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SUITES=("$@")
((${#SUITES[@]})) || SUITES=(lint unit host e2e sanitize tsan)
mkdir -p test-artifacts
PASSED=0
FAILED=0

wants() { [[ " ${SUITES[*]} " == *" $1 "* ]]; }
count() { PASSED=$((PASSED + $1)); FAILED=$((FAILED + $2)); }
check() { # name, command...: a lint or build step counts as one test
  local name=$1; shift
  if "$@" >"test-artifacts/$name.log" 2>&1; then
    echo "ok - $name"; count 1 0
  else
    echo "not ok - $name (test-artifacts/$name.log)"; tail -30 "test-artifacts/$name.log"; count 0 1
  fi
}
node_suite() { # name, dir, [wrapper...]: node test runner over compiled tests, counted from its TAP summary
  local name=$1 dir=$2 files
  shift 2
  mapfile -t files < <(find "$dir" -name '*.test.js' 2>/dev/null | sort)
  ((${#files[@]})) || return 0
  local log="test-artifacts/$name.tap"
  "$@" node --test --test-concurrency=1 --test-reporter=tap "${files[@]}" >"$log" 2>&1
  local pass fail
  pass=$(grep -E '^# pass ' "$log" | tail -1 | awk '{print $3}')
  fail=$(grep -E '^# fail ' "$log" | tail -1 | awk '{print $3}')
  if [[ -z $pass ]]; then pass=0; fail=1; fi
  grep -E '^(not ok|# (pass|fail))' "$log" | sed "s/^/$name: /"
  ((fail > 0)) && grep -B2 -A25 '^not ok' "$log" | head -150
  count "$pass" "$fail"
}

ctest_suite() { # name, build dir, [ctest arguments...]: GoogleTest through CTest, counted from its summary line
  local name=$1 dir=$2 log="test-artifacts/$1.log"
  shift 2
  [[ -f $dir/CTestTestfile.cmake ]] || return 0
  ctest --test-dir "$dir" --output-on-failure "$@" >"$log" 2>&1
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [[ -n $line ]]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    echo "$name: $line"; ((bad > 0)) && grep -E 'Failed|\*\*\*' "$log" | head -40
    count $((total - bad)) "$bad"
  else
    tail -40 "$log"; count 0 1
  fi
}

# Sanitizer trees: build/asan (AddressSanitizer + UBSan) and build/tsan (ThreadSanitizer), each
# with only the targets its suites run, built at low priority one after the other beside the page
# tests. Without KIVO_WERROR: GCC's -Wmaybe-uninitialized misfires inside the standard library under
# sanitizers. A tree that fails to build leaves test-artifacts/<tree>-build.failed.
ASAN_TARGETS=(kivo-tests kivo-system-tests kivo-update-tests kivo-sync-server-tests)
# The asynchronous commands (kivo-bridge's background threads, the install's exit) and the server's
# connection pool and writer thread.
TSAN_TARGETS=(kivo-tests kivo-update-tests kivo-sync-server-tests)
build_sanitizer_tree() { # tree name, KIVO_SANITIZE value, targets...
  local tree=$1 sanitize=$2 start=$SECONDS log="test-artifacts/$1-build.log"
  shift 2
  rm -f "test-artifacts/$tree-build.failed"
  { cmake -S . -B "build/$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_SANITIZE="$sanitize" \
      -DKIVO_WERROR=OFF && nice cmake --build "build/$tree" -j "$(nproc)" --target "$@"; } >"$log" 2>&1 ||
    touch "test-artifacts/$tree-build.failed"
  echo "$tree tree built in $((SECONDS - start)) s" >>"$log"
}
build_sanitizer_trees() {
  if wants sanitize; then build_sanitizer_tree asan address,undefined "${ASAN_TARGETS[@]}"; fi
  if wants tsan; then build_sanitizer_tree tsan thread "${TSAN_TARGETS[@]}"; fi
}
sanitizer_tree_built() { # tree name
  if [[ -f test-artifacts/$1-build.failed ]]; then
    echo "not ok - $1 build (test-artifacts/$1-build.log)"; tail -40 "test-artifacts/$1-build.log"
    count 0 1; return 1
  fi
  tail -1 "test-artifacts/$1-build.log"
}
# The servers and bridges the tests start write their ThreadSanitizer reports as files (log_path),
# which their parent test may never look at: every report file is one failure.
sanitizer_reports() { # name, report folder
  local reports
  mapfile -t reports < <(find "$2" -type f 2>/dev/null | sort)
  if ((${#reports[@]})); then
    echo "not ok - $1: ${#reports[@]} report(s) in $2"; head -60 "${reports[@]}"; count 0 "${#reports[@]}"
  else
    echo "ok - $1: no report"; count 1 0
  fi
}
fresh_folder() { rm -rf "$1" && mkdir -p "$1" && echo "$1"; }

# The host's core, system and update suites and the server's suite. Only the asan targets are built there (the others
# show as _NOT_BUILT). The out-of-memory case limits the address space, which
# AddressSanitizer's shadow memory alone exceeds, so it is left to the plain build.
asan_suites() {
  local start=$SECONDS
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest_suite ctest-asan build/asan/host -E 'fuzz_profile_paths|RunningOutOfMemory|_NOT_BUILT'
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest_suite ctest-server-asan build/asan/server
  echo "asan suites ran in $((SECONDS - start)) s"
}
# The host's asynchronous command tests (many answers racing on the bridge's output, the background
# tasks, check, download and install through the bridge) and the server's concurrency tests (many
# writers through the pool and the writer thread, SQLite and PostgreSQL).
TSAN_HOST_TESTS='^(BackgroundTasks|BridgeLines|BridgeUpdateTest|UpdateServiceTest)[.]'
TSAN_SERVER_TESTS='ConcurrencyTest[.]'
tsan_suites() {
  local start=$SECONDS reports
  reports=$(fresh_folder "$ROOT/build/tsan/reports")
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan"
  TSAN_OPTIONS+=":suppressions=$ROOT/scripts/tsan.supp"  # third-party libraries only
  ctest_suite ctest-tsan build/tsan/host -R "$TSAN_HOST_TESTS"
  ctest_suite ctest-server-tsan build/tsan/server -R "$TSAN_SERVER_TESTS"
  unset TSAN_OPTIONS
  sanitizer_reports tsan-reports "$reports"
  echo "tsan suites ran in $((SECONDS - start)) s"
}

scripts/setup.sh test || { echo "0 passed, 1 failed"; exit 1; }
# The compiler cache (installed by the set-up) keeps the sanitizer trees' rebuilds short; a launcher
# chosen by the caller stays.
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER-ccache}
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER-ccache}
# Paths inside the clone are hashed relative to it, so a fresh clone elsewhere still hits the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR-$ROOT} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR-1}
if ! KIVO_WERROR=ON scripts/build.sh >test-artifacts/build.log 2>&1; then
  tail -60 test-artifacts/build.log
  echo "0 passed, 1 failed"; exit 1
fi
npx tsc -p tsconfig.json >test-artifacts/tsc.log 2>&1 || { cat test-artifacts/tsc.log; count 0 1; }
if wants sanitize || wants tsan; then
  build_sanitizer_trees &
  SANITIZER_BUILDS=$!
fi

if wants lint; then
  check typecheck npx tsc -p tsconfig.json --noEmit
  check eslint npx eslint .
  check prettier npx prettier --check .
  check catalog node scripts/check-catalog.mjs
  mapfile -t CXX_FILES < <(find host server -name '*.cpp' -o -name '*.h' 2>/dev/null | grep -v '/build/')
  ((${#CXX_FILES[@]})) && check clang-format clang-format --dry-run --Werror "${CXX_FILES[@]}"
fi
wants unit && node_suite unit build/ts/tests/unit
if wants host; then
  ctest_suite ctest build/host
  ctest_suite ctest-server build/server
fi
if wants e2e; then
  export WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
  node_suite e2e build/ts/tests/e2e xvfb-run -a -s "-screen 0 1600x1100x24"
fi
if wants sanitize || wants tsan; then
  wait "$SANITIZER_BUILDS"
  if wants sanitize && sanitizer_tree_built asan; then asan_suites; fi
  if wants tsan && sanitizer_tree_built tsan; then tsan_suites; fi
fi

echo "$PASSED passed, $FAILED failed"
((FAILED == 0))
