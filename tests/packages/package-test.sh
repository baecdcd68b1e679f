#!/usr/bin/env bash
# Builds the .deb packages of a build, unpacks them into a temporary root (as dpkg would install
# them, without touching the system) and runs the programs from there.
#   package-test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
cloud_pid=""
cleanup() {
  if [ -n "$cloud_pid" ]; then kill "$cloud_pid" 2>/dev/null || true; wait "$cloud_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache
unset DISPLAY WAYLAND_DISPLAY ORVEL_ASSET_DIR
export SDL_AUDIODRIVER=dummy
mkdir -p "$HOME"

(cd "$build" && cpack -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
root=$work/root
for package in orvel orvel-cloud orvel-report; do
  deb=$(ls "$work/packages/${package}_"*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "no package $package"
  dpkg-deb --info "$deb" >"$work/$package.info"
  grep -q "Package: $package\$" "$work/$package.info" || fail "$deb is not $package"
  dpkg-deb -x "$deb" "$root"
done
grep -q "Depends:.*adduser" "$work/orvel-cloud.info" || fail "orvel-cloud does not depend on adduser"
dpkg-deb -e "$(ls "$work/packages/orvel-cloud_"*.deb)" "$work/cloud-control"
for script in postinst prerm postrm; do [ -x "$work/cloud-control/$script" ] || fail "orvel-cloud has no $script"; done
grep -q "adduser --system" "$work/cloud-control/postinst" || fail "postinst makes no system user"

# What each package puts where.
for file in usr/bin/orvel usr/share/orvel/Translations/en.json usr/share/orvel/art/ball.svg \
            usr/share/applications/orvel.desktop \
            usr/share/icons/hicolor/scalable/apps/orvel.svg usr/bin/orvel-cloud \
            usr/share/orvel-cloud/cloud-seed/seed.json usr/share/orvel-cloud/portal/index.html \
            usr/share/orvel-cloud/portal/style.css usr/share/orvel-cloud/Translations/en.json \
            usr/lib/systemd/system/orvel-cloud.service \
            usr/bin/orvel-report; do
  [ -e "$root/$file" ] || fail "$file is not installed"
done
grep -q "^Exec=orvel$" "$root/usr/share/applications/orvel.desktop" || fail "desktop entry"
unit=$root/usr/lib/systemd/system/orvel-cloud.service
for option in "User=orvel-cloud" "ExecStart=/usr/bin/orvel-cloud --listen 127.0.0.1:8642 --data /var/lib/orvel-cloud" \
              "NoNewPrivileges=yes" "ProtectSystem=strict" "ProtectHome=yes" "PrivateTmp=yes" "CapabilityBoundingSet="; do
  grep -q "^$option" "$unit" || fail "the unit lacks $option"
done

# Every program answers --help from the root.
for program in orvel orvel-cloud orvel-report; do
  "$root/usr/bin/$program" --help >"$work/$program.help" 2>&1 || fail "$program --help"
  grep -q "Usage" "$work/$program.help" || fail "$program --help says no usage"
done

# The backend from the root, seeded from its installed seed.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
data=$work/cloud-data
"$root/usr/bin/orvel-cloud" admin --data "$data" --storage-url "http://127.0.0.1:$port/storage" \
  seed --create "$root/usr/share/orvel-cloud/cloud-seed" >"$work/seed.log" 2>&1 || { cat "$work/seed.log" >&2; fail "seed"; }
printf 'clinic-pass-5\n' | "$root/usr/bin/orvel-cloud" admin --data "$data" create-clinician \
  --email pat@clinic.example --first-name Pat --last-name Lee --expires 2099-12-31 >/dev/null
"$root/usr/bin/orvel-cloud" --listen "127.0.0.1:$port" --data "$data" --quiet >"$work/cloud.log" 2>&1 &
cloud_pid=$!
answers() { python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=1)' "$1" 2>/dev/null; }
for _ in $(seq 1 100); do answers "http://127.0.0.1:$port/ip" && break; sleep 0.1; done
answers "http://127.0.0.1:$port/ip" || { cat "$work/cloud.log" >&2; fail "the installed orvel-cloud does not answer"; }

# The portal from the installed files (marked here, so that the source tree's copy cannot pass
# for them), with the phrase files it serves beside its pages.
echo '<!-- the installed copy -->' >>"$root/usr/share/orvel-cloud/portal/index.html"
python3 - "$port" <<'PY' || { cat "$work/cloud.log" >&2; fail "the installed orvel-cloud does not serve the installed portal"; }
import json, sys, urllib.request
base = "http://127.0.0.1:%s/portal/" % sys.argv[1]
def get(path):
    with urllib.request.urlopen(base + path, timeout=5) as answer:
        return answer.headers.get("Content-Type", ""), answer.read().decode("utf-8")
kind, page = get("")
assert kind.startswith("text/html") and "<!-- the installed copy -->" in page, (kind, page[-200:])
kind, style = get("style.css")
assert kind.startswith("text/css") and style, kind
kind, phrases = get("translations/en.json")
assert kind.startswith("application/json") and json.loads(phrases)["phrases"], kind
PY

# The app from the root, headless against it: its phrase files are the installed ones.
"$root/usr/bin/orvel" --headless --frames 60 --ble none --cloud "http://127.0.0.1:$port" --log-folder "" \
  >"$work/orvel.log" 2>&1 || { cat "$work/orvel.log" >&2; fail "orvel headless run"; }
grep -q "exercises/ 4[0-9]*/" "$work/orvel.log" || { cat "$work/orvel.log" >&2; fail "orvel read no catalogue"; }
if grep -q "Translations: could not read" "$work/orvel.log"; then fail "orvel found no phrase files"; fi

# The app's drawings from the root: a picture of the game scene (offscreen, there is no display),
# drawn from the installed art and not from the source tree's, with no picture missing.
"$root/usr/bin/orvel" --frames 90 --scene GameScene --screenshot "$work/game.png" --ble none \
  --cloud "http://127.0.0.1:$port" --log-folder "" >"$work/orvel-art.log" 2>&1 \
  || { cat "$work/orvel-art.log" >&2; fail "orvel picture of the game"; }
grep -q "Drawings from $root/usr/share/orvel/art\$" "$work/orvel-art.log" \
  || { cat "$work/orvel-art.log" >&2; fail "orvel does not draw from its installed art"; }
if grep -E "No picture file|Picture not drawn" "$work/orvel-art.log" >&2; then fail "orvel lacks drawings"; fi
[ "$(head -c 4 "$work/game.png" | tail -c 3)" = "PNG" ] || fail "no picture of the game"

# The report tool from the root: a client with history (made by this build's orvel-demo-data),
# then the progress report of one of its prescriptions as a PDF.
printf 'clinic-pass-5\n' | "$build/tools/demodata/orvel-demo-data" --server "http://127.0.0.1:$port" \
  --email pat@clinic.example >"$work/demo.log" 2>&1 || { cat "$work/demo.log" >&2; fail "demo client"; }
read -r client prescription < <(python3 - "$port" "$data/admin-token" <<'PY'
import json, sys, urllib.request
token = open(sys.argv[2]).read().strip()
base = "http://127.0.0.1:%s/db/" % sys.argv[1]
def get(path):
    return json.load(urllib.request.urlopen(base + path + ".json?auth=" + token, timeout=5))
prescriptions = get("prescriptions")
client = next(iter(prescriptions))
print(client, next(iter(prescriptions[client])))
PY
)
printf 'clinic-pass-5\n' | "$root/usr/bin/orvel-report" prescription --server "http://127.0.0.1:$port" \
  --email pat@clinic.example --client "$client" --prescription "$prescription" -o "$work/report.pdf" \
  >"$work/report.log" 2>&1 || { cat "$work/report.log" >&2; fail "orvel-report"; }
[ "$(head -c 4 "$work/report.pdf")" = "%PDF" ] || fail "the report is no PDF"
echo "ok: the packages install and run from $root"
