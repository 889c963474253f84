#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test headless: in the
# release preset (gcc) each test in a process of its own (CTest), in the asan
# preset (clang with AddressSanitizer and UndefinedBehaviorSanitizer) each
# test binary's tests in shuffled processes with a fixed seed, so no test
# depends on running alone or on the order of the others.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
echo "=== release ==="
cmake --preset release -DMAROVIN_BUILD_TESTS=ON -DMAROVIN_BUILD_BENCH=ON >/dev/null
cmake --build --preset release -j "$jobs"
# Two tests a core: many spend part of their time waiting on a socket, a
# file or the game process they started, and the cores would idle then.
ctest --preset release -j "$((2 * jobs))"
echo "=== asan ==="
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
scripts/run-tests-shuffled.sh asan 20261214
