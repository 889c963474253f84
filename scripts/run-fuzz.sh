#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`, clang with ASan and UBSan) and
# runs every target for its share of a fixed total time:
#
#   scripts/run-fuzz.sh [total seconds, default 300]
#
# CI runs the default (about five minutes in all); a nightly run gives more,
# e.g. scripts/run-fuzz.sh 14400. Each target starts from its seeds in
# fuzz/<module>/corpus/<target>/ and its working corpus in
# build/fuzz/corpus/<target>/ (kept between runs). With MAROVIN_FUZZ_MERGE=1
# the inputs that found new coverage are merged back into the seeds, so the
# checked-in corpus grows with each finding. A finding stops the run with a
# failure; its input (crash-*, timeout-*, oom-*) is left in build/fuzz/findings/.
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
summary=()
for target in "${targets[@]}"; do
  name=$(basename "$target")
  module=$(basename "$(dirname "$target")")
  # Absolute paths: a target may work in a scratch folder of its own.
  work="$PWD/build/fuzz/corpus/$name"
  seeds_dir="$PWD/fuzz/$module/corpus/$name"
  mkdir -p "$work"
  seeds=()
  [ -d "$seeds_dir" ] && seeds=("$seeds_dir")
  echo "=== $name (${share}s) ==="
  log="build/fuzz/$name.log"
  status=0
  "$target" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$PWD/build/fuzz/findings/$name-" "$work" "${seeds[@]}" >"$log" 2>&1 || status=$?
  grep -E "^(#[0-9]+ +DONE|==[0-9]+==|SUMMARY|stat::(number_of_executed_units|average_exec_per_sec))" "$log" || true
  execs=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo "?")
  edges=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+$' || echo "?")
  rss=$(grep -oE 'stat::peak_rss_mb: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo "?")
  summary+=("$(printf '%-28s %8s exec/s %7s edges %6s MB peak' "$name" "$execs" "$edges" "$rss")")
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz target $name found a problem; see $log and build/fuzz/findings/"
    exit 1
  fi
  if [ "${MAROVIN_FUZZ_MERGE:-0}" = 1 ]; then
    mkdir -p "$seeds_dir"
    "$target" -merge=1 "$seeds_dir" "$work" >/dev/null 2>&1
  fi
done
echo "=== executions per second, edges, peak memory ==="
printf '%s\n' "${summary[@]}"
