#!/usr/bin/env bash
# Installs an already-built tree into a temporary prefix and checks what a
# distribution would package: the programs under bin/, the game's data under
# share/marovin with the licence of the font it bundles, the desktop entry,
# its icon and the documents; that no installed program has the build tree's
# path compiled in; that the game starts from any folder (and says where it
# looked when its data is gone); that the installed vellis_replay plays the
# kept replay from there; and that the README's uninstall commands remove it
# all.
#   check-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The prefix is ~/.local of a scratch home, where the README installs.
prefix="$scratch/home/.local"
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for program in Marovin Marovin_Updater_Bridge vellis_pack vellis_stage vellis_imgdiff vellis_texgen \
               vellis_meshgen vellis_soundgen vellis_replay vellis_score_server vellis_fx vellis_m3r vellis_fxview; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
  if grep -q -F "$build" "$prefix/bin/$program"; then
    fail "bin/$program has the build tree's path $build compiled in"
  fi
done
for file in share/marovin/Contents/script share/marovin/Contents/texture/idx.dat \
            share/marovin/script-sources/ver1.00/init.xml share/applications/marovin.desktop \
            share/icons/hicolor/64x64/apps/marovin.png share/doc/Marovin/README.md \
            share/doc/Marovin/operating-the-score-server.md; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
# The font the texture pack bundles comes with its licence text.
grep -q -i '^License:' "$prefix/share/marovin/licences/umeplus-gothic.ttf.txt" ||
  fail "share/marovin/licences/umeplus-gothic.ttf.txt (the game font's licence) is not installed"
grep -q '^Exec=Marovin$' "$prefix/share/applications/marovin.desktop" || fail "the desktop entry does not start Marovin"
grep -q '^Icon=marovin$' "$prefix/share/applications/marovin.desktop" || fail "the desktop entry names no icon"

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy XDG_DATA_HOME="$scratch/data"
elsewhere="$scratch/elsewhere"
mkdir -p "$elsewhere"
# The game from a folder that holds no game data: it finds its own.
(cd "$elsewhere" && MAROVIN_FRAMES=60 MAROVIN_NO_DRAW=1 MAROVIN_MANUAL_CLOCK=1 \
   timeout -s KILL 120 "$prefix/bin/Marovin" >"$scratch/game.txt" 2>&1) ||
  { cat "$scratch/game.txt" >&2; fail "the installed game did not run from $elsewhere"; }
# Without its data it says where it looked.
mv "$prefix/share/marovin" "$prefix/share/marovin.away"
if (cd "$elsewhere" && MAROVIN_FRAMES=60 MAROVIN_NO_DRAW=1 timeout -s KILL 120 "$prefix/bin/Marovin" \
      >"$scratch/missing.txt" 2>&1); then
  fail "the game ran without its data"
fi
grep -q -F "$prefix/share/marovin" "$scratch/missing.txt" ||
  { cat "$scratch/missing.txt" >&2; fail "the game did not say where it looked for its data"; }
mv "$prefix/share/marovin.away" "$prefix/share/marovin"
# The installed replay tool finds the installed game, its data and scripts.
(cd "$elsewhere" && timeout -s KILL 300 "$prefix/bin/vellis_replay" verify \
   "$source/tests/sound_input/data/demo_stage1.rpy" --trace "$source/tests/sound_input/data/demo_stage1_trace.txt")
# The README's uninstall commands leave nothing of the install behind.
awk '/^To uninstall/ { found = 1 } found && /^```sh$/ { inside = 1; next } inside && /^```/ { exit }
     inside { print }' "$source/README.md" >"$scratch/uninstall.sh"
[ -s "$scratch/uninstall.sh" ] || fail "the README has no uninstall commands"
HOME="$scratch/home" bash -euo pipefail "$scratch/uninstall.sh"
left=$(find "$prefix" -type f)
[ -z "$left" ] || fail "the README's uninstall commands leave files behind: $left"
echo "installed tree checked"
