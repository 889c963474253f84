#!/usr/bin/env bash
# Builds the tsan preset (ThreadSanitizer) and runs the tests there. The
# crash-report tests are left out: the sanitizer's runtime takes the fault
# signals they provoke before our handler can.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs" -E 'Crash'
