#!/usr/bin/env bash
# Installs the Debian packages Orvel needs, only those missing. New packages go one a line at the
# end of the list.
# apt-get update runs only when something must be installed; sudo is used when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcpp-httplib-dev libssl-dev libsqlite3-dev sqlite3 libsodium-dev
  libspdlog-dev libfmt-dev libcli11-dev uuid-dev libbullet-dev libeigen3-dev
  libsdl2-dev libsdl2-mixer-dev libimgui-dev libstb-dev fonts-dejavu-core
  libpq-dev postgresql libcairo2-dev librsvg2-dev poppler-utils
  libsdbus-c++-dev libsystemd-dev dbus python3
  xdg-utils
  ccache
  chromium chromium-driver python3-selenium
  libboost-dev
  nginx-light
  dpkg-dev
  clang-format clang-tidy
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends >/dev/null "${missing[@]}"
