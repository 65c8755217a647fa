#!/bin/sh
# Command-line runs as a person makes them: the self-test battery leaves nothing in the temporary
# folder, and "startup" run from the build folder reports a loose binary.
# Usage: leaves-nothing.sh <murmelo>
murmelo="$1"
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/tmp" && chmod 700 "$scratch/tmp"
HOME="$scratch/home" TMPDIR="$scratch/tmp" QM_SELFTEST_FOCUS_GUARD=1 QT_QPA_PLATFORM=offscreen "$murmelo" --selftest >"$scratch/out.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || { cat "$scratch/out.txt"; echo "the battery exited $status"; exit 1; }
left=$(ls -A "$scratch/tmp")
[ -z "$left" ] || { echo "the battery left in the temporary folder: $left"; exit 1; }
out=$(HOME="$scratch/home" TMPDIR="$scratch/tmp" QT_QPA_PLATFORM=offscreen MURMELO_BUNDLE_PATH= "$murmelo" startup 2>&1)
case "$out" in
  *"a loose binary has no bundle to register"*) ;;
  *) printf 'startup did not report a loose binary:\n%s\n' "$out"; exit 1 ;;
esac
echo "leaves-nothing: the battery left no file behind; startup reports the loose binary"
