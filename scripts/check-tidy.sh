#!/usr/bin/env bash
# Runs .clang-tidy's checks on the C++ sources a change touches and fails on any finding.
#   scripts/check-tidy.sh BUILD_DIR [BASE]
# BASE is the commit the change starts from (ORVEL_TIDY_BASE, else the parent of HEAD); the
# build folder gives the compile commands. Tests, benchmarks and fuzz targets are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/check-tidy.sh BUILD_DIR [BASE]}
base=${2:-${ORVEL_TIDY_BASE:-HEAD~1}}
if ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
  echo "check-tidy: no commit $base to compare with; nothing checked"
  exit 0
fi
# A unity build (ORVEL_UNITY_LIBRARIES) compiles several sources as one generated file; the checker
# reads each source on its own, with the command of the generated file that includes it (less
# the GCC warning option that only unity sources need, which clang does not know).
commands=$(mktemp -d)
trap 'rm -rf "$commands"' EXIT
python3 - "$build/compile_commands.json" "$commands/compile_commands.json" <<'PY'
import json, re, sys
entries = []
for entry in json.load(open(sys.argv[1])):
    if "/Unity/unity_" not in entry["file"]:
        entries.append(entry)
        continue
    for source in re.findall(r'^#include "(.+)"$', open(entry["file"]).read(), re.M):
        command = entry["command"].replace(entry["file"], source).replace(" -Wno-subobject-linkage", "")
        entries.append(dict(entry, file=source, command=command))
json.dump(entries, open(sys.argv[2], "w"), indent=0)
PY
mapfile -t files < <(git diff --name-only --diff-filter=AM "$base" HEAD -- 'src/*.cpp' 'server/*.cpp' \
  'tools/*.cpp' | while read -r f; do
    # Only sources this build compiles (the front end's files are absent without SDL, say).
    grep -q "\"file\": \"$PWD/$f\"" "$commands/compile_commands.json" && echo "$f"
  done)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-tidy: no C++ source changed since $base"
  exit 0
fi
echo "check-tidy: ${#files[@]} changed sources since $base"
printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 1 clang-tidy -p "$commands" --quiet 2>&1 |
  grep -v -E '^[0-9]+ warnings? generated|^Suppressed [0-9]+ warnings|^Use -header-filter' > /tmp/check-tidy.$$ || true
if grep -q -E ': (warning|error):' /tmp/check-tidy.$$; then
  cat /tmp/check-tidy.$$
  rm -f /tmp/check-tidy.$$
  echo "check-tidy: findings above"
  exit 1
fi
rm -f /tmp/check-tidy.$$
echo "check-tidy: clean"
