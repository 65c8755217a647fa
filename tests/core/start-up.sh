#!/bin/sh
# Start-up as the person meets it: data under an earlier name is carried over before the verbs run,
# and "--stats" prints the person's counters (not the scratch file every "--" run counts into).
# Usage: start-up.sh <murmelo>
murmelo="$1"
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
home="$scratch/home"
mkdir -p "$home/.amblet" "$scratch/tmp" && chmod 700 "$scratch/tmp"
cat > "$home/.amblet/stats.json" <<'JSON'
{"counts":{"dictation.completed":3,"hud.moved":1},"lastUsed":{},"secondsDictated":90,"charactersDelivered":120}
JSON
out=$(HOME="$home" TMPDIR="$scratch/tmp" QT_QPA_PLATFORM=offscreen "$murmelo" --stats 2>/dev/null) || { echo "exit status $?"; exit 1; }
expected="$home/.murmelo/stats.json
  minutes dictated: 1.5
  characters delivered: 120
  dictation.completed: 3
  hud.moved: 1"
[ "$out" = "$expected" ] || { printf 'got:\n%s\nexpected:\n%s\n' "$out" "$expected"; exit 1; }
[ -L "$home/.amblet" ] || { echo "no link left at ~/.amblet"; exit 1; }
[ "$(stat -c %a "$home/.murmelo")" = 700 ] || { echo "~/.murmelo is not owner-only"; exit 1; }
# The "--stats" run itself counted nothing into the person's file.
cmp -s "$home/.murmelo/stats.json" - <<'JSON' || { echo "the person's counters changed"; exit 1; }
{"counts":{"dictation.completed":3,"hud.moved":1},"lastUsed":{},"secondsDictated":90,"charactersDelivered":120}
JSON
echo "start-up: data carried over, --stats reports the person's counters"
