#!/usr/bin/env bash
# Installs the Debian packages the build needs: with --game only what
# building and playing the game takes (scripts/run-game.sh), else also what
# the tests, benchmarks and sanitizer builds take (scripts/run-tests.sh).
# Runs as root (or through sudo when it is there); installs only what is missing.
set -euo pipefail

# Configuring the project and building the game, its content and its tools.
game_packages=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri
  libboost-dev
  libsqlite3-dev
  libvorbis-dev libogg-dev
  liblua5.4-dev
  libfreetype-dev fonts-vlgothic
  libepoxy-dev libpng-dev
  # deflate of the compressed X-file models
  zlib1g-dev
  # the linker of every build (much faster than the default one on the test binaries)
  lld
  libcurl4-openssl-dev
  # SHA-256 of the updater bridge's pinned patch checksum (libcrypto)
  libssl-dev
  libimgui-dev
  # the score server's PostgreSQL store (libpq; the client library only)
  libpq-dev
)
# The tests, the benchmarks and the sanitizer builds.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # the peer of the runtime benchmark (bench_bulletml_peer only; the game
  # never links it)
  libbulletml-dev
  # the PostgreSQL server the score server's tests start
  postgresql
  # the JSON parser that checks vellis_stage's JSON trace
  python3
  # systemd-analyze, which checks the operator page's service unit
  systemd
)

packages=("${game_packages[@]}")
if [ "${1:-}" != "--game" ]; then
  packages+=("${test_packages[@]}")
fi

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
