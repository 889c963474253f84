#!/usr/bin/env bash
# Installs what building and playing the game needs (no test tools, no
# database server), builds the game with the release preset (which packs
# the demo content into <build>/game/Contents) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --game
cmake --preset release -DMAROVIN_BUILD_TESTS=OFF -DMAROVIN_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release --target Marovin
exec build/release/Src/Marovin
