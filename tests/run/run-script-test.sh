#!/usr/bin/env bash
# One case of ./run.sh, run on the programs of a build with a temporary home and no display
# (RUN_TEST_SHOW=1 prints what run.sh said).
#   run-script-test.sh CASE BUILD_DIR
set -euo pipefail
case_name=$1
build=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

home=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  [ -n "${RUN_TEST_SHOW:-}" ] && cat "$home/out"
  rm -rf "$home"
}
trap cleanup EXIT
[ -n "${KEEP_OUT:-}" ] && trap "cleanup; true" EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
export XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache
unset DISPLAY WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy ORVEL_BUILD_DIR=$build
data=$XDG_DATA_HOME/orvel/cloud

fail() {
  echo "FAILED: $*" >&2
  echo "--- run.sh said:" >&2
  cat "$home/out" >&2 || true
  exit 1
}
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Waits (at most 10 s) until something listens on the port.
wait_listening() {
  for _ in $(seq 1 100); do
    python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "nothing listens on port $1"
}
run() {
  local status=0
  (cd "$source_dir" && timeout 240 ./run.sh "$@") >"$home/out" 2>&1 || status=$?
  echo "$status"
}
says() { grep -qF -- "$1" "$home/out" || fail "run.sh did not say: $1"; }

export ORVEL_PORT
ORVEL_PORT=$(free_port)
case "$case_name" in
  port-held-by-another-program)
    # A program that is not orvel-cloud holds the port and answers anything with 200.
    python3 - "$ORVEL_PORT" <<'PY' &
import http.server, sys
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200); self.end_headers(); self.wfile.write(b"203.0.113.9")
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Answer).serve_forever()
PY
    pids+=($!)
    wait_listening "$ORVEL_PORT"
    status=$(run --headless --frames 60)
    [ "$status" = 0 ] || fail "exit $status"
    says "127.0.0.1:$ORVEL_PORT is held by other (python3"
    own=$(sed -n 's/.*starting one of its own on 127.0.0.1:\([0-9]*\).*/\1/p' "$home/out")
    [ -n "$own" ] && [ "$own" != "$ORVEL_PORT" ] || fail "no port of its own"
    says "orvel-cloud on 127.0.0.1:$own"
    says "made the demo client"
    # The app was pointed at that backend, and its records link pictures there.
    grep -qF "Cloud: orvel-cloud at http://127.0.0.1:$own for this run" "$XDG_STATE_HOME/orvel/logs/orvel.log" ||
      fail "the app was not pointed at port $own"
    grep -qx "http://127.0.0.1:$own/storage" "$data/.seeded" || fail "seeded for another address"
    # orvel-demo-data ran first and only read the configuration: orvel made the file.
    grep -qF "Configuration: made $XDG_CONFIG_HOME/orvel/orvel.json with the defaults" \
      "$XDG_STATE_HOME/orvel/logs/orvel.log" || fail "the configuration was there before orvel made it"
    ;;
  own-backend-running)
    # The first run sets the data folder up; then its orvel-cloud is started by hand on the
    # port, and the next run uses it instead of starting another.
    status=$(run --headless --frames 1)
    [ "$status" = 0 ] || fail "first run: exit $status"
    "$build/server/orvel-cloud" --listen "127.0.0.1:$ORVEL_PORT" --data "$data" --quiet >"$home/cloud.log" 2>&1 &
    pids+=($!)
    wait_listening "$ORVEL_PORT"
    status=$(run --headless --frames 60)
    [ "$status" = 0 ] || fail "exit $status"
    says "using this data folder's orvel-cloud already running on 127.0.0.1:$ORVEL_PORT"
    if grep -qF "held by" "$home/out"; then fail "its own backend was taken for another program"; fi
    kill -0 "${pids[0]}" || fail "the backend it did not start was stopped"
    ;;
  no-display-scene)
    status=$(run --scene gallery)
    [ "$status" = 0 ] || fail "exit $status"
    says "run: no display; orvel runs 60 frames without a window and writes the last one to $XDG_STATE_HOME/orvel/run-screenshot.png"
    [ -s "$XDG_STATE_HOME/orvel/run-screenshot.png" ] || fail "no picture of the scene"
    # A file of one's own is named as such.
    status=$(run --scene gallery --screenshot "$home/mine.png")
    [ "$status" = 0 ] || fail "exit $status"
    says "writes the last one to the --screenshot file"
    [ -s "$home/mine.png" ] || fail "no picture in the --screenshot file"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "ok: $case_name"
