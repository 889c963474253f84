#!/usr/bin/env bash
# Runs every command of the README as written. The commands are the fenced
# blocks tagged `sh`. Each block runs as one bash script from the
# repository's top folder, headless (SDL's offscreen video and dummy audio),
# with a scratch home and user-data folder, MAROVIN_FRAMES=20 (so that a
# started game ends) and MAROVIN_NO_DRAW=1 (a block that asks for
# screenshots still draws), under a time limit, and must end with exit code 0;
# what it started in the background is stopped at its end. A block preceded
# by the line `<!-- run by NAME -->` is run elsewhere as written instead:
# with NAME ".ci/run" each of its commands must be in that script; otherwise
# NAME is the name of a test under tests/, which must exist.
#   check-readme-commands.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
cd "$source"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The blocks, one file each; a block run elsewhere gets a file .by naming where.
awk -v dir="$scratch" '
  /^<!-- run by .* -->$/ { by = $0; sub(/^<!-- run by /, "", by); sub(/ -->$/, "", by); next }
  /^```sh$/ { n++; file = sprintf("%s/block%02d.sh", dir, n); inside = 1
              if (by != "") { print by > (file ".by") } by = ""; next }
  /^```/    { inside = 0; by = ""; next }
  inside    { print > file; next }
  /[^ ]/    { by = "" }
' README.md
blocks=("$scratch"/block*.sh)
[ -e "${blocks[0]}" ] || { echo "check-readme-commands: no sh blocks in README.md" >&2; exit 1; }

failed=0
ran=0
for block in "${blocks[@]}"; do
  if [ -e "$block.by" ]; then
    by=$(cat "$block.by")
    if [ "$by" = ".ci/run" ]; then
      while IFS= read -r line; do
        if [ -n "$line" ] && ! grep -qF -- "$line" .ci/run; then
          echo "check-readme-commands: .ci/run does not run the README command: $line" >&2
          failed=1
        fi
      done < "$block"
    elif ! grep -rqF -- "$by" tests --include='*.cpp'; then
      echo "check-readme-commands: no test '$by' runs this README block:" >&2
      sed 's/^/    /' "$block" >&2
      failed=1
    fi
    continue
  fi
  mkdir -p "$scratch/home" "$scratch/data"
  started=$SECONDS
  if ! (cd "$source" && env HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" SDL_VIDEODRIVER=offscreen \
          SDL_AUDIODRIVER=dummy MAROVIN_FRAMES=20 MAROVIN_NO_DRAW=1 timeout -s KILL 600 \
          bash -c 'set -euo pipefail; trap "jobs -p | xargs -r kill 2>/dev/null; wait 2>/dev/null || true" EXIT
                   source "$0"' "$block" > "$scratch/out.txt" 2>&1); then
    echo "check-readme-commands: this README block failed:" >&2
    sed 's/^/    /' "$block" >&2
    tail -n 20 "$scratch/out.txt" | sed 's/^/  | /' >&2
    failed=1
  fi
  [ -z "${README_CHECK_TIMES:-}" ] || echo "$((SECONDS - started)) s: $(head -n 1 "$block")"
  ran=$((ran + 1))
done
[ "$failed" -eq 0 ] && echo "$ran README blocks ran, $((${#blocks[@]} - ran)) are run by CI or a test"
exit "$failed"
