#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`, clang with ASan and UBSan) and
# runs each for a bounded time: scripts/run-fuzz.sh [seconds per target, default 60]
# A target's corpus seeds live in fuzz/<module>/corpus/<target>/ when present.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
mapfile -t targets < <(find build/fuzz/fuzz -maxdepth 2 -type f -executable -name 'fuzz_*' | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets yet"
  exit 0
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  module=$(basename "$(dirname "$target")")
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/$module/corpus/$name" ] && seeds=("fuzz/$module/corpus/$name")
  echo "=== $name (${seconds}s) ==="
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$work" "${seeds[@]}"
done
