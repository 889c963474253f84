#!/usr/bin/env bash
# Plays the kept demo replay with vellis_replay in a gcc build (release) and
# in a clang build (asan, with its sanitizers; the test command has built
# both by then), and checks that both give the trace pinned when the replay
# was recorded, and so the same trace.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
replay=tests/sound_input/data/demo_stage1.rpy
trace=tests/sound_input/data/demo_stage1_trace.txt
for preset in release asan; do
  echo "=== vellis_replay ($preset) ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target vellis_replay
  "build/$preset/tools/vellis_replay" verify "$replay" --trace "$trace" --out "build/$preset/demo_stage1_trace.txt"
done
cmp build/release/demo_stage1_trace.txt build/asan/demo_stage1_trace.txt
