#!/usr/bin/env bash
# Runs every test binary of a build (default: release) directly, all of its
# tests in one process and in a shuffled order with a fixed seed, so that no
# test depends on running alone or on the order of the others. The binaries
# run side by side, as many at a time as the machine has cores; each one's
# output is kept in <build>/shuffled/<binary>.log and shown when it fails.
# A binary still running after an hour (a hang: the slowest takes minutes on
# a loaded machine) is stopped and fails.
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
logs="$build/shuffled"
rm -rf "$logs"
mkdir -p "$logs"
run_one() {
  local binary=${1%%$'\t'*}
  local folder=${1#*$'\t'}
  [ -n "$folder" ] || folder=$(dirname "$binary")
  local name
  name=$(basename "$binary")
  local started=$SECONDS
  if (cd "$folder" && timeout -k 30 3600 "$binary" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1) \
      >"$logs/$name.log" 2>&1; then
    echo "passed: $name (shuffled, seed $seed) in $((SECONDS - started)) s"
  else
    touch "$logs/$name.failed"
    echo "FAILED: $name (shuffled, seed $seed) after $((SECONDS - started)) s"
    cat "$logs/$name.log"
  fi
}
jobs=$(nproc)
for line in "${binaries[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_one "$line" &
done
wait
mapfile -t failed < <(find "$logs" -name '*.failed' -printf '%f\n' | sed 's/\.failed$//' | sort)
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed in one process: ${failed[*]}" >&2
  exit 1
fi
echo "every test binary passed in one shuffled process"
