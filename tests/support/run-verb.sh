#!/bin/sh
# Runs one murmelo verb as a test: fresh HOME and TMPDIR, the focus guard requested, offscreen.
# Usage: run-verb.sh <expected status> <murmelo> <arguments...>
expected="$1"; shift
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/tmp" && chmod 700 "$scratch/tmp"
out="$scratch/out.txt"
HOME="$scratch/home" TMPDIR="$scratch/tmp" QM_SELFTEST_FOCUS_GUARD=1 QT_QPA_PLATFORM=offscreen "$@" >"$out" 2>&1
status=$?
cat "$out"
if [ "$status" -ne "$expected" ]; then
  echo "run-verb: exit status $status, expected $expected"
  exit 1
fi
# Whatever it prints ends with a line end, so a shell prompt or a script's next line never lands on
# its last line.
if [ -s "$out" ] && [ -n "$(tail -c 1 "$out")" ]; then
  echo
  echo "run-verb: the output does not end with a line end"
  exit 1
fi
if grep -Eq '^[[:space:]]*FAIL' "$out"; then
  echo "run-verb: a FAIL line was printed"
  exit 1
fi
# A verb that measured nothing at all is skipped, never passed; the checks it could not run are
# listed in its output either way.
if grep -q 'NOT MEASURED: ' "$out" && ! grep -Eq 'PASS|[[:space:]]OK([[:space:](]|$)|^[[:space:]]*ok[[:space:]]' "$out"; then
  echo "run-verb: nothing was measured here"
  exit 77
fi
exit 0
