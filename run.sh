#!/usr/bin/env bash
# Installs what is missing, builds, starts the backend orvel-cloud on loopback (seeded on first
# run, with a demo clinician and a demo client with two weeks of history) and runs Orvel; the
# backend stops when Orvel exits. Each first-run step leaves its mark in the data folder only
# once it is done, so an interrupted run is finished by the next one.
# Extra arguments go to orvel, e.g. ./run.sh --headless --frames 120
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target orvel orvel-cloud orvel-demo-data

cloud=build/server/orvel-cloud
listen=127.0.0.1:8642
data="${XDG_DATA_HOME:-$HOME/.local/share}/orvel/cloud"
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

backend_pid=""
stop_backend() {
  if [ -n "$backend_pid" ]; then
    kill "$backend_pid" 2>/dev/null || true
    wait "$backend_pid" 2>/dev/null || true
  fi
}
trap stop_backend EXIT

if answers "$listen"; then
  echo "run: using the orvel-cloud already answering on $listen"
else
  mkdir -p "$data"
  chmod 700 "$data"
  if [ ! -f "$data/.seeded" ]; then
    "$cloud" admin --data "$data" seed assets/cloud-seed >/dev/null
    touch "$data/.seeded"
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
  "$cloud" --listen "$listen" --data "$data" --quiet >"$data/orvel-cloud.log" 2>&1 &
  backend_pid=$!
  for _ in $(seq 1 100); do
    answers "$listen" && break
    kill -0 "$backend_pid" 2>/dev/null || { cat "$data/orvel-cloud.log" >&2; exit 1; }
    sleep 0.1
  done
  if [ ! -f "$data/demo-client.txt" ]; then
    # The demo clinician's client with two prescriptions and two weeks of played history, made
    # through the app's own data layer; the marker is written only when all of it is stored.
    echo "run: making the demo client (two prescriptions, two weeks of history) ..."
    if sed -n 's/^password: //p' "$data/demo-clinician.txt" |
        build/tools/demodata/orvel-demo-data --server "http://$listen" --email "$email" \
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
fi

args=("$@")
if [ ${#args[@]} -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No display: play the scripted demo session without a window and tell what it does.
  echo "run: no display; playing the scripted demo session (orvel --demo --headless)"
  args=(--demo --headless --demo-login "$data/demo-clinician.txt")
fi
status=0
build/src/app/orvel "${args[@]}" || status=$?
if [ "${args[0]:-}" = "--demo" ]; then
  if [ "$status" -eq 0 ]; then echo "run: the demo session went through"; else echo "run: the demo failed (exit $status)"; fi
fi
exit "$status"
