#!/bin/sh
# The meeting window's render verb under a scratch HOME: into a folder several levels deep it exits 0,
# prints the PASS line and leaves four 1760 × 1280 pictures (owner-only) and both fixture folders;
# into a path that is a file it prints one "not written" line per picture and exits 1.
# Usage: meeting-render-verb.sh <murmelo>
murmelo="$1"
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/tmp" && chmod 700 "$scratch/tmp"
run() { HOME="$scratch/home" TMPDIR="$scratch/tmp" QM_SELFTEST_FOCUS_GUARD=1 QT_QPA_PLATFORM=offscreen "$murmelo" --meeting-render "$1"; }
fail() { echo "meeting-render-verb: $*"; exit 1; }
# Whatever the verb prints ends with a line end.
ends_line() { [ ! -s "$1" ] || [ -z "$(tail -c 1 "$1")" ] || fail "the output does not end with a line end"; }

out="$scratch/a/b/c/render"
run "$out" >"$scratch/good.txt" 2>&1
status=$?
cat "$scratch/good.txt"
ends_line "$scratch/good.txt"
[ "$status" -eq 0 ] || fail "exit $status into a fresh folder"
grep -qx "PASS meeting-render: live and saved, light and dark, transcript and snapshots drawn; empty strip correctly reads empty" "$scratch/good.txt" || fail "no PASS line"
for tag in live-light live-dark saved-light saved-dark; do
  f="$out/meeting-$tag.png"
  [ -f "$f" ] || fail "$f missing"
  size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$f")
  [ "$size" = "1760x1280" ] || fail "$f is $size"
  [ "$(stat -c %a "$f")" = "600" ] || fail "$f is not owner-only"
done
[ -d "$out/fixture-live" ] && [ -d "$out/fixture-saved" ] || fail "the fixture folders are missing"

: >"$scratch/plainfile"
run "$scratch/plainfile" >"$scratch/bad.txt" 2>&1
status=$?
cat "$scratch/bad.txt"
ends_line "$scratch/bad.txt"
[ "$status" -eq 1 ] || fail "exit $status into a file, expected 1"
for tag in live-light live-dark saved-light saved-dark; do
  grep -q "^FAIL meeting-render/$tag: not written (" "$scratch/bad.txt" || fail "no 'not written' line for $tag"
done
grep -q "^PASS" "$scratch/bad.txt" && fail "PASS printed although nothing was written"
exit 0
