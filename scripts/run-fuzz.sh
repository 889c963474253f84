#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`, clang with ASan and UBSan) and
# runs every target for its share of a fixed total fuzzing time, as many
# targets at a time as the machine has cores:
#
#   scripts/run-fuzz.sh [total seconds, default 300]
#
# CI runs the default (five minutes of fuzzing, shared by the cores); a
# nightly run gives more, e.g. scripts/run-fuzz.sh 14400. Each target starts
# from its seeds in fuzz/<module>/corpus/<target>/ and its working corpus in
# build/fuzz/corpus/<target>/ (kept between runs). With MAROVIN_FUZZ_MERGE=1
# the inputs that found new coverage are merged back into the seeds, so the
# checked-in corpus grows with each finding. A finding stops the run with a
# failure once every target has had its time; its input (crash-*, timeout-*,
# oom-*) is left in build/fuzz/findings/.
# The last lines give each target's executions per second, the edges its
# inputs reached and its peak resident size.
set -euo pipefail
cd "$(dirname "$0")/.."
total="${1:-300}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mapfile -t targets < <(find build/fuzz/fuzz -maxdepth 2 -type f -executable -name 'fuzz_*' | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets yet"
  exit 0
fi
share=$(( total / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1
mkdir -p build/fuzz/findings
# One target: its own log, its line of the summary in build/fuzz/<target>.summary,
# and build/fuzz/<target>.failed when it found something.
fuzz_one() {
  local target=$1 name module work seeds_dir log status=0
  name=$(basename "$target")
  module=$(basename "$(dirname "$target")")
  # Absolute paths: a target may work in a scratch folder of its own.
  work="$PWD/build/fuzz/corpus/$name"
  seeds_dir="$PWD/fuzz/$module/corpus/$name"
  mkdir -p "$work"
  local seeds=()
  [ -d "$seeds_dir" ] && seeds=("$seeds_dir")
  log="build/fuzz/$name.log"
  "$target" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$PWD/build/fuzz/findings/$name-" "$work" "${seeds[@]}" >"$log" 2>&1 || status=$?
  local execs edges rss
  execs=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo "?")
  edges=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+$' || echo "?")
  rss=$(grep -oE 'stat::peak_rss_mb: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo "?")
  printf '%-28s %8s exec/s %7s edges %6s MB peak\n' "$name" "$execs" "$edges" "$rss" >"build/fuzz/$name.summary"
  if [ "$status" -ne 0 ]; then
    touch "build/fuzz/$name.failed"
    echo "=== $name found a problem ==="
    tail -n 60 "$log"
    echo "fuzz target $name found a problem; see $log and build/fuzz/findings/"
    return
  fi
  echo "=== $name (${share}s) done ==="
  if [ "${MAROVIN_FUZZ_MERGE:-0}" = 1 ]; then
    mkdir -p "$seeds_dir"
    "$target" -merge=1 "$seeds_dir" "$work" >/dev/null 2>&1
  fi
}
# The targets run side by side, as many at a time as the machine has cores.
rm -f build/fuzz/*.failed build/fuzz/*.summary
jobs=$(nproc)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  fuzz_one "$target" &
done
wait
echo "=== executions per second, edges, peak memory ==="
cat build/fuzz/*.summary
mapfile -t failed < <(find build/fuzz -maxdepth 1 -name '*.failed' -printf '%f\n' | sed 's/\.failed$//' | sort)
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that found a problem: ${failed[*]}" >&2
  exit 1
fi
