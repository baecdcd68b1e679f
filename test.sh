#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh                   plain build in build/, every test
#   ORVEL_SANITIZE=1 ./test.sh  AddressSanitizer + UBSan build in build-asan/; the end-to-end tests
#                               (ctest label "heavy") are left out, and only what the others run is built
#   ORVEL_JOBS=N                build and test jobs (default: by cores and free memory)
#   CCACHE_DISABLE=1            build without ccache (it is used when installed)
#   ORVEL_LINE_TABLES=1         debug information as line tables only (quicker; CI uses it)
# Extra arguments go to ctest, e.g. ./test.sh -R Server
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

sanitize=${ORVEL_SANITIZE:-0}
if [ "$sanitize" = "1" ]; then
  dir=build-asan
  # Only the programs these tests run: no benchmarks, no fuzzers, none only the heavy tests run.
  extra=(-DORVEL_SANITIZE=ON -DORVEL_BENCH=OFF -DORVEL_FUZZ=OFF -DORVEL_HEAVY_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug)
  ctest_extra=(-LE heavy)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
else
  dir=build
  extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  ctest_extra=()
fi

jobs=$(bash scripts/build-jobs.sh "$sanitize")

if [ -n "${ORVEL_LINE_TABLES:-}" ]; then
  case "$ORVEL_LINE_TABLES" in 1 | ON | on | yes) extra+=(-DORVEL_LINE_TABLES=ON) ;; *) extra+=(-DORVEL_LINE_TABLES=OFF) ;; esac
fi
cmake -S . -B "$dir" -G Ninja -DORVEL_WERROR=ON "${extra[@]}" >/dev/null
log="$dir/build.log"
if ! cmake --build "$dir" -j "$jobs" 2>&1 | tee "$log"; then
  if grep -qE 'Killed signal terminated program|internal compiler error: Killed|signal 9|virtual memory exhausted|out of memory' "$log"; then
    echo "test: the compiler was killed, most likely for want of memory ($jobs jobs)." >&2
    echo "test: run again with fewer jobs, e.g. ORVEL_JOBS=$(( jobs > 2 ? jobs / 2 : 1 )) ./test.sh; what was built is kept." >&2
  fi
  exit 1
fi

# A PostgreSQL server of the run's own for the backend's PostgreSQL store tests; each test makes
# a database of its own in it.
pgroot=$(mktemp -d)
pgport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The tests run with an empty home of their own; each test program points HOME and the XDG
# folders at a temporary folder, so anything that lands here was written past that.
guard=$(mktemp -d)
trap 'scripts/pg-test-server.sh stop "$pgroot/data" >/dev/null 2>&1; rm -rf "$pgroot" "$guard"' EXIT
ORVEL_TEST_POSTGRES_URL=$(scripts/pg-test-server.sh start "$pgroot/data" "$pgport")
export ORVEL_TEST_POSTGRES_URL

# Test runs are independent of each other (each server fixture picks its own port and data folder).
status=0
env HOME="$guard" XDG_CONFIG_HOME="$guard/.config" XDG_DATA_HOME="$guard/.local/share" \
  XDG_STATE_HOME="$guard/.local/state" XDG_CACHE_HOME="$guard/.cache" \
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "${ctest_extra[@]}" "$@" || status=$?
if [ -n "$(find "$guard" -mindepth 1 -print -quit)" ]; then
  echo "test: tests wrote into the home they were given:" >&2
  find "$guard" -mindepth 1 >&2
  status=1
fi
exit "$status"
