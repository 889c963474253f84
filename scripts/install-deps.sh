#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need.
# Runs as root (or through sudo when it is there); installs only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri
  libboost-dev
  libsqlite3-dev
  libvorbis-dev libogg-dev
  liblua5.4-dev
  libfreetype-dev fonts-vlgothic
  libepoxy-dev libpng-dev
  # deflate of the compressed X-file models
  zlib1g-dev
  clang libclang-rt-14-dev
  # the linker of every build (much faster than the default one on the test binaries)
  lld
  libcurl4-openssl-dev
  # SHA-256 of the updater bridge's pinned patch checksum (libcrypto)
  libssl-dev
  libimgui-dev
  # the peer of the runtime benchmark (bench_bulletml_peer only; the game
  # never links it)
  libbulletml-dev
  # the score server's PostgreSQL store (libpq) and the server its tests start
  libpq-dev postgresql
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

run_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
echo "installing: ${missing[*]}"
run_as_root apt-get update -qq
run_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
