#!/usr/bin/env bash
# Installs what is missing, builds the release preset (which packs the demo
# content into <build>/game/Contents) and starts the game in that folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Marovin
game_dir="build/release/game"
mkdir -p "$game_dir"
cd "$game_dir"
exec ../Src/Marovin
