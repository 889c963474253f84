#!/usr/bin/env bash
# Builds the tsan preset (ThreadSanitizer) and runs its tests: the suites
# marked THREADS in tests/ (target thread_tests, label "threads"). Of the
# whole-game suites that build registers only the runs listed as
# THREAD_SANITIZER_TESTS (a run that starts and closes in order, one that
# captures its sound, one that uploads its result and reads it back, a second
# instance): under the sanitizer each start of the game costs many seconds,
# and those runs exercise the game's threads (the preload worker, the sound,
# the score client) that the other runs repeat. The preset also leaves out the
# crash-report tests (the sanitizer's runtime takes the fault signals they
# provoke before our handler can), the stage screenshots at every quality,
# the network client's hostile servers and the score server's pipelined
# queries, whose bounds mean nothing under the sanitizer's slowdown and
# shadow memory.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
# Every name a suite lists in THREAD_SANITIZER_TESTS must be a test this run
# registers: a misspelt or renamed one would otherwise leave its run out.
ctest --preset tsan --show-only=json-v1 | python3 -c '
import json, sys
registered = {test["name"] for test in json.load(sys.stdin)["tests"]}
listed = [line.strip() for line in open(sys.argv[1]) if line.strip()]
missing = [name for name in listed if name not in registered]
for name in missing:
    print("listed in THREAD_SANITIZER_TESTS but not a test of this run: " + name, file=sys.stderr)
sys.exit(1 if missing else 0)
' build/tsan/thread_sanitizer_tests.txt
ctest --preset tsan -j "$jobs"
