#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh                 plain build in build/
#   ORVEL_SANITIZE=1 ./test.sh  AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

jobs=$(nproc)
if [ "${ORVEL_SANITIZE:-0}" = "1" ]; then
  dir=build-asan
  extra=(-DORVEL_SANITIZE=ON -DORVEL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
else
  dir=build
  extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

cmake -S . -B "$dir" -G Ninja -DORVEL_WERROR=ON "${extra[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
# A PostgreSQL server of the run's own for the backend's PostgreSQL store tests; each test makes
# a database of its own in it.
pgroot=$(mktemp -d)
pgport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
trap 'scripts/pg-test-server.sh stop "$pgroot/data"; rm -rf "$pgroot"' EXIT
ORVEL_TEST_POSTGRES_URL=$(scripts/pg-test-server.sh start "$pgroot/data" "$pgport")
export ORVEL_TEST_POSTGRES_URL

# Test runs are independent of each other (each server fixture picks its own port and data folder).
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
