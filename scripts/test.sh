#!/usr/bin/env bash
# Builds everything and runs every check and test suite; ends with "N passed, N failed".
# Optional arguments pick suites: lint unit host e2e sanitize (default: all).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SUITES=("$@")
((${#SUITES[@]})) || SUITES=(lint unit host e2e sanitize)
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

# The host's core suite and the server's suite again under AddressSanitizer and UBSan, in a build
# tree of its own with only their targets, built at low priority beside the page tests. Without
# KIVO_WERROR: GCC's -Wmaybe-uninitialized misfires inside the standard library under sanitizers.
build_sanitizer_tree() {
  local start=$SECONDS
  cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_SANITIZE=address,undefined \
    -DKIVO_WERROR=OFF &&
    nice cmake --build build/asan -j "$(nproc)" --target kivo-tests kivo-sync-server-tests
  local status=$?
  echo "sanitizer tree built in $((SECONDS - start)) s"
  return $status
}
# Of the host's suites only kivo-tests is built there (the others show as _NOT_BUILT). The
# out-of-memory case limits the address space, which AddressSanitizer's shadow memory fills.
sanitizer_suites() {
  local start=$SECONDS
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest_suite ctest-asan build/asan/host -E 'fuzz_profile_paths|RunningOutOfMemory|_NOT_BUILT'
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest_suite ctest-server-asan build/asan/server
  echo "sanitizer suites ran in $((SECONDS - start)) s"
}

scripts/setup.sh test || { echo "0 passed, 1 failed"; exit 1; }
if ! KIVO_WERROR=ON scripts/build.sh >test-artifacts/build.log 2>&1; then
  tail -60 test-artifacts/build.log
  echo "0 passed, 1 failed"; exit 1
fi
npx tsc -p tsconfig.json >test-artifacts/tsc.log 2>&1 || { cat test-artifacts/tsc.log; count 0 1; }
if wants sanitize; then
  build_sanitizer_tree >test-artifacts/sanitizer-build.log 2>&1 &
  SANITIZER_BUILD=$!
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
if wants sanitize; then
  if wait "$SANITIZER_BUILD"; then
    tail -1 test-artifacts/sanitizer-build.log
    sanitizer_suites
  else
    echo "not ok - sanitizer build (test-artifacts/sanitizer-build.log)"
    tail -40 test-artifacts/sanitizer-build.log; count 0 1
  fi
fi

echo "$PASSED passed, $FAILED failed"
((FAILED == 0))
