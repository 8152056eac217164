#!/usr/bin/env bash
# Installs everything the build, the tests, the tools, the benchmarks and the demo need on
# Debian 12 (chromium renders the availability picture in a test; dpkg-dev and file let
# CPack compute the Debian package's dependencies, groff-base checks its manual pages; node
# and npm run the outside StationXML reader, tests/stationxml-reader).
# Idempotent: when every package is already present it touches nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libmseed-dev libxml2-dev libxml2-utils libsqlite3-dev
  g++-mingw-w64-i686 wine wine32:i386
  python3 chromium hyperfine time strace
  dpkg-dev file groff-base
)
# A node from elsewhere brings its own npm and conflicts with Debian's: keep it when present.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
