#!/bin/sh
# "--ask-day" under a scratch HOME: with no day lines it prints the "(none)" source line and the
# NOT MEASURED line and exits 3; with today's fixture day files (the system's own date and clock) and
# the machine's model, which is unavailable here, it prints the source, the lines and the
# unavailability and exits 1. Usage: ask-day-verb.sh <murmelo>
murmelo="$1"
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/tmp" && chmod 700 "$scratch/tmp"
run() { HOME="$scratch/home" TMPDIR="$scratch/tmp" QM_SELFTEST_FOCUS_GUARD=1 QT_QPA_PLATFORM=offscreen "$murmelo" --ask-day "$1"; }
fail() { echo "ask-day-verb: $*"; exit 1; }

run "what did I miss?" >"$scratch/none.txt" 2>&1
status=$?
cat "$scratch/none.txt"
[ "$status" -eq 3 ] || fail "exit $status with no day lines"
printf 'source: (none), 0 lines in the last 90 minutes\nNOT MEASURED: no day lines to ask about\n' | cmp -s - "$scratch/none.txt" ||
  fail "unexpected output with no day lines"

day=$(date +%F)
now=$(date +%s)
rec="$scratch/home/Recordings/Norvane"
mkdir -p "$rec/Transcripts" "$rec/Remember"
{
  echo "{\"t\":$((now - 600)),\"text\":\"We ship on Friday\",\"who\":\"Voice A\"}"
  echo "not json"
  echo "{\"t\":$((now - 30)).5,\"text\":\"Can you send the deck?\",\"who\":\"\"}"
} >"$rec/Transcripts/$day.jsonl"
echo '{"kind":"todo","text":"send the deck"}' >"$rec/Remember/$day.jsonl"
run "what did I miss?" >"$scratch/lines.txt" 2>&1
status=$?
cat "$scratch/lines.txt"
[ "$status" -eq 1 ] || fail "exit $status with day lines and no model"
[ "$(sed -n 1p "$scratch/lines.txt")" = "source: Hollomir, listening all day, 2 lines in the last 90 minutes" ] || fail "source line"
sed -n 2p "$scratch/lines.txt" | grep -Eq '^  \[[0-9]{1,2}(:[0-9]{2})?(am|pm)\] Voice A: We ship on Friday$' || fail "first line"
sed -n 3p "$scratch/lines.txt" | grep -Eq '^  \[[0-9]{1,2}(:[0-9]{2})?(am|pm)\] Can you send the deck\?$' || fail "second line"
sed -n 4p "$scratch/lines.txt" | grep -q '^model: unavailable (unavailable(.*))$' || fail "no unavailability line"
[ "$(wc -l <"$scratch/lines.txt")" -eq 4 ] || fail "extra output"
echo "ask-day-verb: ok"
