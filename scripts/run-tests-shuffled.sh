#!/usr/bin/env bash
# Runs every test binary of a build (default: release) directly, all of its
# tests in one process and in a shuffled order with a fixed seed, so that no
# test depends on running alone or on the order of the others.
#   scripts/run-tests-shuffled.sh [preset] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
seed=${2:-20261214}
build=build/$preset
[ -d "$build" ] || { echo "no build in $build: run scripts/run-tests.sh first" >&2; exit 2; }
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# The binaries CTest knows, each once, with the folder CTest runs it in.
mapfile -t binaries < <(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
seen = set()
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if not command or command[0] in seen:
        continue
    seen.add(command[0])
    folder = next((p["value"] for p in test.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), "")
    print(command[0] + "\t" + folder)
')
failed=()
for line in "${binaries[@]}"; do
  binary=${line%%$'\t'*}
  folder=${line#*$'\t'}
  [ -n "$folder" ] || folder=$(dirname "$binary")
  echo "=== $(basename "$binary") (shuffled, seed $seed) ==="
  if ! (cd "$folder" && "$binary" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1); then
    failed+=("$(basename "$binary")")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed in one process: ${failed[*]}" >&2
  exit 1
fi
echo "every test binary passed in one shuffled process"
