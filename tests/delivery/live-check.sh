#!/bin/sh
# Runs the live instant-text check against a desktop scenario and checks the exit status, the printed
# lines and the report file. Usage: live-check.sh <expected status> <guest variable or -> <murmelo> <scenario>
expected="$1"; guest="$2"; murmelo="$3"; scenario="$4"
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home"
report="$scratch/report.txt"
if [ "$guest" = "-" ]; then
  env -u MURMELO_INSTANT_LIVE_GUEST HOME="$scratch/home" QT_QPA_PLATFORM=offscreen MURMELO_DESKTOP_SETUP="$scenario" \
    "$murmelo" --selftest-instant-live --out "$report" >"$scratch/out.txt" 2>"$scratch/err.txt"
else
  HOME="$scratch/home" QT_QPA_PLATFORM=offscreen MURMELO_DESKTOP_SETUP="$scenario" MURMELO_INSTANT_LIVE_GUEST="$guest" \
    "$murmelo" --selftest-instant-live --expect-bundle com.example.notes --out "$report" >"$scratch/out.txt" 2>"$scratch/err.txt"
fi
status=$?
cat "$scratch/out.txt"
[ "$status" -eq "$expected" ] || { echo "live-check: exit $status, expected $expected"; exit 1; }
[ -f "$report" ] || { echo "live-check: no report file"; exit 1; }
[ "$(tail -n 1 "$report")" = "exit $expected" ] || { echo "live-check: the report does not end \"exit $expected\""; exit 1; }
# The report holds exactly the printed lines, then the exit line.
head -n -1 "$report" | cmp -s - "$scratch/out.txt" || { echo "live-check: the report differs from what was printed"; exit 1; }
if [ "$expected" -eq 0 ]; then
  grep -q '^FAIL' "$scratch/out.txt" && { echo "live-check: a FAIL line"; exit 1; }
  for check in control/anchor control/swap control/cursor control/undo control/undo-twice-left-alone \
               decoy-person-typed/left-alone live-swap/typed-while-speaking live-cancel/retract live-rewrite/swap; do
    grep -q "^PASS $check: " "$scratch/out.txt" || { echo "live-check: no PASS $check"; exit 1; }
  done
fi
exit 0
