#!/usr/bin/env bash
# Prints how many build jobs this machine can take: ORVEL_JOBS when set, else the cores, but no
# more than the available memory allows (a compiler job of this tree needs up to about 1.5 GB,
# 2.5 GB with the sanitizers), and at least one.
#   scripts/build-jobs.sh [1 when building with the sanitizers]
set -euo pipefail
if [ -n "${ORVEL_JOBS:-}" ]; then
  case "$ORVEL_JOBS" in
    '' | *[!0-9]* | 0) echo "build-jobs: ORVEL_JOBS must be a whole number of 1 or more, not '$ORVEL_JOBS'" >&2; exit 2 ;;
  esac
  echo "$ORVEL_JOBS"
  exit 0
fi
per_job_mb=1536
if [ "${1:-0}" = "1" ]; then per_job_mb=2560; fi
cores=$(nproc)
available_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
jobs=$cores
if [ -n "$available_kb" ]; then
  by_memory=$(( available_kb / 1024 / per_job_mb ))
  if [ "$by_memory" -lt "$jobs" ]; then
    jobs=$by_memory
    echo "build-jobs: $jobs jobs for $(( available_kb / 1024 )) MB of free memory (the machine has $cores cores)" >&2
  fi
fi
if [ "$jobs" -lt 1 ]; then jobs=1; fi
echo "$jobs"
