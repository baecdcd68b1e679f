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
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
else
  dir=build
  extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

cmake -S . -B "$dir" -G Ninja -DORVEL_WERROR=ON "${extra[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
# Test runs are independent of each other (each server fixture picks its own port and data folder).
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
