#!/usr/bin/env bash
# Installs what is missing, builds, and runs Orvel.
# Extra arguments go to orvel, e.g. ./run.sh --headless --frames 120
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target orvel

args=("$@")
if [ ${#args[@]} -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  args=(--headless --frames 120)
fi
exec build/src/app/orvel "${args[@]}"
