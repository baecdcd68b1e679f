#!/usr/bin/env bash
# Installs what is missing, builds, starts the backend orvel-cloud on loopback (seeded on first
# run, with a demo clinician and a demo client with two weeks of history) and runs Orvel; the
# backend stops when Orvel exits. Each first-run step leaves its mark in the data folder only
# once it is done, so an interrupted run is finished by the next one.
#
# The backend listens on 127.0.0.1:8642 (ORVEL_PORT sets another port). An orvel-cloud already
# serving this data folder there is used as it is; when anything else holds the port, the run
# says so and starts its own backend on a free port, and Orvel is pointed at it.
#
# ORVEL_BUILD_DIR=DIR runs the programs already built in DIR (nothing is installed or built).
#
# Extra arguments go to orvel, e.g. ./run.sh --headless --frames 120
# Without a display: no arguments play the scripted demo session; --scene NAME writes a picture
# of the scene (orvel runs without a window only for a bounded number of frames here).
set -euo pipefail
cd "$(dirname "$0")"

if [ -n "${ORVEL_BUILD_DIR:-}" ]; then
  build=$ORVEL_BUILD_DIR
else
  build=build
  bash scripts/install-deps.sh
  jobs=$(bash scripts/build-jobs.sh)
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$jobs" --target orvel orvel-cloud orvel-demo-data
fi

cloud=$build/server/orvel-cloud
host=127.0.0.1
port=${ORVEL_PORT:-8642}
data="${XDG_DATA_HOME:-$HOME/.local/share}/orvel/cloud"
state="${XDG_STATE_HOME:-$HOME/.local/state}/orvel"
email=demo.clinician@orvel.local

answers() {
  python3 - "$1" <<'EOF'
import sys, urllib.request
try:
    urllib.request.urlopen("http://%s/ip" % sys.argv[1], timeout=1)
except Exception:
    sys.exit(1)
EOF
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

backend_pid=""
stop_backend() {
  if [ -n "$backend_pid" ]; then
    kill "$backend_pid" 2>/dev/null || true
    wait "$backend_pid" 2>/dev/null || true
  fi
}
trap stop_backend EXIT

mkdir -p "$data"
chmod 700 "$data"

# Who holds the port: this data folder's orvel-cloud (used as it is), nobody, or something else
# (asked of the system, never of the program itself, so a stranger never sees the data's tokens).
holder=$(python3 scripts/port-holder.py "$port" "$data")
case "$holder" in
  ours*) reuse=1 ;;
  free) reuse=0 ;;
  *)
    taken=$port
    port=$(free_port)
    reuse=0
    echo "run: $host:$taken is held by $holder, not by the orvel-cloud of $data;" \
      "starting one of its own on $host:$port"
    ;;
esac
listen=$host:$port
base=http://$listen

# The catalogues link their pictures by address, so they are seeded again when the backend
# moves to another port. The mark holds the address they were seeded for.
storage_url=$base/storage
seeded=$(cat "$data/.seeded" 2>/dev/null || echo none)
# An empty mark was left by a run that always seeded for the default address.
if [ -f "$data/.seeded" ] && [ -z "$seeded" ]; then seeded=http://$host:8642/storage; fi
if [ "$seeded" != "$storage_url" ]; then
  "$cloud" admin --data "$data" --storage-url "$storage_url" seed assets/cloud-seed >/dev/null
  printf '%s\n' "$storage_url" > "$data/.seeded.pending"
  mv "$data/.seeded.pending" "$data/.seeded"
fi
if [ ! -f "$data/demo-clinician.txt" ]; then
  # The demo clinician's password is made once and kept beside the data, for its owner only.
  # It is on disk before the account is made, so a run cut short in between finishes with it.
  pending="$data/demo-clinician.txt.pending"
  if [ ! -s "$pending" ]; then
    password=$(python3 -c 'import secrets; print(secrets.token_urlsafe(12))')
    (umask 077; printf 'e-mail: %s\npassword: %s\n' "$email" "$password" > "$pending")
  fi
  if ! made=$(sed -n 's/^password: //p' "$pending" | "$cloud" admin --data "$data" create-clinician \
      --email "$email" --first-name Demo --last-name Clinician \
      --expires "$(date -d '+1 year' +%Y-%m-%d)" 2>&1); then
    case "$made" in
      *EMAIL_EXISTS*) ;;  # made by the run that was cut short, with this password
      *) echo "$made" >&2; exit 1 ;;
    esac
  fi
  mv "$pending" "$data/demo-clinician.txt"
  echo "run: created a demo clinician; sign in with:"
  cat "$data/demo-clinician.txt"
fi

if [ "$reuse" = 1 ]; then
  echo "run: using this data folder's orvel-cloud already running on $listen"
else
  "$cloud" --listen "$listen" --data "$data" --quiet >"$data/orvel-cloud.log" 2>&1 &
  backend_pid=$!
  for _ in $(seq 1 100); do
    answers "$listen" && break
    kill -0 "$backend_pid" 2>/dev/null || { cat "$data/orvel-cloud.log" >&2; exit 1; }
    sleep 0.1
  done
  answers "$listen" || { echo "run: orvel-cloud did not answer on $listen within 10 s" >&2; exit 1; }
fi

if [ ! -f "$data/demo-client.txt" ]; then
  # The demo clinician's client with two prescriptions and two weeks of played history, made
  # through the app's own data layer; the marker is written only when all of it is stored.
  echo "run: making the demo client (two prescriptions, two weeks of history) ..."
  if sed -n 's/^password: //p' "$data/demo-clinician.txt" |
      "$build/tools/demodata/orvel-demo-data" --server "$base" --email "$email" \
        > "$data/demo-client.txt.pending"; then
    mv "$data/demo-client.txt.pending" "$data/demo-client.txt"
    echo "run: made the demo client; a client signs in with the user name alone"
  else
    rm -f "$data/demo-client.txt.pending"
    echo "run: the demo client could not be made (see above); the next run tries again" >&2
  fi
fi
echo "run: orvel-cloud on $listen, data in $data (demo sign-in: $data/demo-clinician.txt)"
if [ -f "$data/demo-client.txt" ]; then
  echo "run: demo client: $(cat "$data/demo-client.txt")"
fi

args=("$@")
has() {
  local wanted
  for wanted in "$@"; do
    for a in "${args[@]}"; do
      case "$a" in "$wanted" | "$wanted="*) return 0 ;; esac
    done
  done
  return 1
}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if [ ${#args[@]} -eq 0 ]; then
    # No display: play the scripted demo session without a window and tell what it does.
    echo "run: no display; playing the scripted demo session (orvel --demo --headless)"
    args=(--demo --headless --demo-login "$data/demo-clinician.txt")
  elif ! has --frames --demo --screenshots --help -h; then
    # Without a window nothing would show and nothing would end: draw a picture instead.
    mkdir -p "$state"
    # The file named before the default one is added (once added, --screenshot is always there).
    if has --screenshot; then
      picture="the --screenshot file"
    else
      picture=$state/run-screenshot.png
      args+=(--screenshot "$picture")
    fi
    args+=(--frames 60)
    echo "run: no display; orvel runs 60 frames without a window and writes the last one to $picture"
  fi
fi
status=0
"$build/src/app/orvel" --cloud "$base" "${args[@]}" || status=$?
if [ "${args[0]:-}" = "--demo" ]; then
  if [ "$status" -eq 0 ]; then echo "run: the demo session went through"; else echo "run: the demo failed (exit $status)"; fi
fi
exit "$status"
