#!/usr/bin/env bash
# Makes the pictures in docs/screenshots again: plays the scripted demo session
# (orvel --demo --headless --screenshots) against a throw-away orvel-cloud on a free loopback
# port, seeded and with a demo clinician, all in a temporary folder that is removed at the end.
# Usage: scripts/screenshots.sh [BUILD_FOLDER] [OUTPUT_FOLDER]   (defaults: build docs/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
out="${2:-docs/screenshots}"
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j 4 --target orvel orvel-cloud orvel-demo-data
cloud="$build/server/orvel-cloud"
orvel="$build/src/app/orvel"

work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-screenshots-XXXXXX")
backend_pid=""
cleanup() {
  if [ -n "$backend_pid" ]; then
    kill "$backend_pid" 2>/dev/null || true
    wait "$backend_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
base="http://127.0.0.1:$port"
mkdir -p "$work/server" "$work/app"
chmod 700 "$work"
# The catalogues link their pictures by address: seeded for this backend's port.
"$cloud" admin --data "$work/server" --storage-url "$base/storage" seed assets/cloud-seed >/dev/null
password=$(python3 -c 'import secrets; print(secrets.token_urlsafe(12))')
email=demo.clinician@orvel.local
printf '%s\n' "$password" | "$cloud" admin --data "$work/server" create-clinician \
  --email "$email" --first-name Demo --last-name Clinician --expires 2099-12-31 >/dev/null
(umask 077; printf 'e-mail: %s\npassword: %s\n' "$email" "$password" > "$work/demo-clinician.txt")
(umask 077; cat > "$work/orvel.json" <<EOF
{
  "authUrl": "$base/auth/v1",
  "tokenUrl": "$base/auth/v1",
  "cloudDatabaseUrl": "$base/db",
  "storageUrl": "$base/storage",
  "pushUrl": "$base/push/v1",
  "publicIpEchoUrl": "$base/ip",
  "defaultProfilePhotoUrl": "$base/storage/v0/b/orvel/o/profiles%2Fdefault.png?alt=media",
  "dataFolder": "$work/app",
  "bleBackend": "simulated"
}
EOF
)

"$cloud" --listen "127.0.0.1:$port" --data "$work/server" --quiet >"$work/orvel-cloud.log" 2>&1 &
backend_pid=$!
for _ in $(seq 1 100); do
  if python3 -c "import urllib.request, sys; urllib.request.urlopen('$base/ip', timeout=1)" 2>/dev/null; then break; fi
  kill -0 "$backend_pid" 2>/dev/null || { cat "$work/orvel-cloud.log" >&2; exit 1; }
  sleep 0.1
done

# A clinic's clinician has more clients than one page shows: the client list scrolls.
(umask 077; printf '%s\n' "$password" > "$work/clinician-password.txt")
for client in "Alex Brown" "Bea Chen" "Carl Diaz" "Dana Evans" "Eli Fox" "Fay Green" \
              "Gus Hill" "Ines Ito" "Jon Kerr" "Kim Lund"; do
  first=${client% *}
  last=${client#* }
  "$build/tools/demodata/orvel-demo-data" --config "$work/orvel.json" --email "$email" \
    --password-file "$work/clinician-password.txt" --username "$(echo "$first.$last" | tr 'A-Z' 'a-z')" \
    --first-name "$first" --last-name "$last" >/dev/null
done

mkdir -p "$out"
rm -f "$out"/*.png
SDL_AUDIODRIVER=dummy "$orvel" --demo --headless --screenshots "$out" \
  --demo-login "$work/demo-clinician.txt" --config "$work/orvel.json" \
  --settings "$work/settings.json" --log-folder "$work/logs"
echo "screenshots: $(ls "$out"/*.png | wc -l) pictures in $out ($(du -sh "$out" | cut -f1))"
