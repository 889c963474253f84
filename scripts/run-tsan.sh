#!/usr/bin/env bash
# Builds the tsan preset (ThreadSanitizer) and runs its tests: the suites
# marked THREADS in tests/ (target thread_tests, label "threads"). The preset
# leaves out the crash-report tests (the sanitizer's runtime takes the fault
# signals they provoke before our handler can) and the whole-game tests that
# start the game again and again for file handling, pacing, screenshots,
# replays, the scene flow and device resets: under the sanitizer each start
# costs many seconds, and the game's threads (the preload worker, the sound,
# the score client) are exercised by the whole-game tests that stay (a run
# that starts and closes in order, one that captures its sound, one that
# uploads its result and reads it back); and the
# score server's peak-memory check, whose bound means nothing under the
# sanitizer's shadow memory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
