#!/usr/bin/env bash
# The folder-level include graph of the product: for each source folder, the
# folders its #include "folder/..." lines reach. Fails when two folders
# include each other, when the graph has a longer circle, when base/ includes
# anything of ours or when platform/ includes anything above it (only base/
# and platform/ are allowed). Prints the folders layer by layer, top to
# bottom: each folder includes only folders on lower layers.
#
#   scripts/check-include-graph.sh [--edges]
set -euo pipefail
cd "$(dirname "$0")/.."

roots=()
for r in base platform shared Src updater_bridge tools; do
  if [[ -d $r ]]; then roots+=("$r"); fi
done
folders=$(find "${roots[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) -printf '%h\n' | sort -u)

# "from to" for every include of another of our folders.
edges=$(
  grep -rHE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' "${roots[@]}" |
    sed -E 's|^(.*)/[^/:]*:[[:space:]]*#[[:space:]]*include[[:space:]]*"(.*)/[^/"]*".*|\1 \2|' |
    awk -v folders="$folders" '
      BEGIN { n = split(folders, f, "\n"); for (i = 1; i <= n; i++) known[f[i]] = 1 }
      $1 != $2 && ($2 in known) { print }' |
    sort -u
)

if [[ ${1:-} == --edges ]]; then
  echo "$edges"
  echo
fi

status=0
problems=$(awk '
  { edge[$1 " " $2] = 1; from[NR] = $1; to[NR] = $2 }
  END {
    for (i = 1; i <= NR; i++) {
      a = from[i]; b = to[i]
      if ((b " " a) in edge && a < b) print "circle: " a " and " b " include each other"
      if (a == "base") print "base includes " b
      if (a ~ /^platform/ && b != "base" && b !~ /^platform/) print "platform reaches up: " a " includes " b
    }
  }' <<<"$edges")
if [[ -n $problems ]]; then
  echo "$problems"
  status=1
fi

loops=$( { echo "$edges"; echo "$folders" | awk '{ print $1, $1 }'; } | tsort 2>&1 >/dev/null || true)
if [[ -n $loops ]]; then
  echo "circle through more than two folders:"
  echo "$loops" | sed -e 's/^tsort: -: input contains a loop:/ loop:/' -e 's/^tsort: /  /'
  status=1
  exit $status
fi

# Layer of a folder: 0 when it includes none of ours, else one above the
# highest folder it includes.
echo "folders, top to bottom (each includes only folders on lower lines):"
awk -v folders="$folders" '
  BEGIN { n = split(folders, f, "\n") }
  { out[$1] = out[$1] " " $2 }
  function layer(x,    m, k, i, t) {
    if (x in memo) return memo[x]
    m = 0; k = split(out[x], t, " ")
    for (i = 1; i <= k; i++) if (layer(t[i]) + 1 > m) m = layer(t[i]) + 1
    return memo[x] = m
  }
  END {
    top = 0
    for (i = 1; i <= n; i++) { l = layer(f[i]); line[l] = line[l] "  " f[i]; if (l > top) top = l }
    for (l = top; l >= 0; l--) print " " line[l]
  }' <<<"$edges"
exit $status
