#!/usr/bin/env bash
# Runs every test binary of a build (default: release) directly: the tests
# CTest knows of it (a sanitizer build registers only some of a suite's
# tests, see tests/CMakeLists.txt), many in one process, in shuffled order
# with a fixed seed, so that no test depends on running alone or on the
# order of the others. A binary runs as up to as many shards as the machine
# has cores, each with two tests or more (gtest's own sharding: test i goes
# to shard i mod n), each shard a process of its own with its share
# shuffled, so one long whole-game suite does not leave the other cores idle
# at the end. The processes run side by side, as many at a time as the
# machine has cores; each one's output is kept in
# <build>/shuffled/<binary>[.<shard>].log and shown when it fails. A process
# still running after an hour (a hang: the slowest takes minutes on a loaded
# machine) is stopped and fails, and so does one that ran no test.
#   scripts/run-tests-shuffled.sh [preset] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
seed=${2:-20261214}
build=build/$preset
[ -d "$build" ] || { echo "no build in $build: run scripts/run-tests.sh first" >&2; exit 2; }
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# The environment of the preset's CTest preset (the sanitizers' options).
while IFS= read -r assignment; do
  export "$assignment"
done < <(python3 - "$preset" "$PWD" <<'PY'
import json, sys
preset, source = sys.argv[1], sys.argv[2]
for test in json.load(open("CMakePresets.json")).get("testPresets", []):
    if test.get("name") == preset:
        for name, value in test.get("environment", {}).items():
            print(name + "=" + value.replace("${sourceDir}", source))
PY
)
# The binaries CTest knows, each once, with the folder CTest runs it in and
# the tests CTest knows of it (a build may register only some of a suite's
# tests), written as a gtest filter to a file of its own.
filters="$PWD/$build/shuffled-filters"
rm -rf "$filters"
mkdir -p "$filters"
mapfile -t binaries < <(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import collections, json, os, sys
folders = {}
names = collections.defaultdict(list)
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    # Script checks (the install tree, the README, the links of the score server) are
    # no test binaries to shuffle: CTest runs them in the release stage.
    if not command or os.path.basename(command[0]) in ("sh", "bash") or command[0].endswith(".sh"):
        continue
    name = next((a[len("--gtest_filter="):] for a in command if a.startswith("--gtest_filter=")), None)
    if name is not None:
        names[command[0]].append(name)
    if command[0] not in folders:
        folders[command[0]] = next((p["value"] for p in test.get("properties", [])
                                    if p["name"] == "WORKING_DIRECTORY"), "")
for binary, folder in folders.items():
    with open(os.path.join(sys.argv[1], os.path.basename(binary)), "w") as out:
        out.write(":".join(names[binary]) if names[binary] else "*")
    print(binary + "\t" + folder)
' "$filters")
logs="$build/shuffled"
rm -rf "$logs"
mkdir -p "$logs"
# One process: a binary, the folder to run it in, its shard and the count.
run_one() {
  local binary=$1 folder=$2 shard=$3 shards=$4
  [ -n "$folder" ] || folder=$(dirname "$binary")
  local name label log
  name=$(basename "$binary")
  label=$name log="$logs/$name.log"
  if [ "$shards" -gt 1 ]; then
    label="$name shard $((shard + 1))/$shards" log="$logs/$name.$((shard + 1)).log"
  fi
  local started=$SECONDS
  if (cd "$folder" && GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
        timeout -k 30 3600 "$binary" --gtest_filter="$(cat "$filters/$name")" \
          --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1) \
      >"$log" 2>&1 && ! grep -q '^\[==========\] 0 tests' "$log"; then
    echo "passed: $label (shuffled, seed $seed) in $((SECONDS - started)) s"
  else
    touch "${log%.log}.failed"
    echo "FAILED: $label (shuffled, seed $seed) after $((SECONDS - started)) s"
    cat "$log"
  fi
}
jobs=$(nproc)
for line in "${binaries[@]}"; do
  binary=${line%%$'\t'*}
  folder=${line#*$'\t'}
  tests=$(tr ':' '\n' <"$filters/$(basename "$binary")" | grep -c . || true)
  shards=$(( (tests + 1) / 2 < jobs ? (tests + 1) / 2 : jobs ))
  [ "$shards" -ge 1 ] || shards=1
  for ((shard = 0; shard < shards; shard++)); do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
      wait -n || true
    done
    run_one "$binary" "$folder" "$shard" "$shards" &
  done
done
wait
mapfile -t failed < <(find "$logs" -name '*.failed' -printf '%f\n' | sed 's/\.failed$//' | sort)
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed in a shuffled process: ${failed[*]}" >&2
  exit 1
fi
echo "every test binary passed in shuffled processes"
