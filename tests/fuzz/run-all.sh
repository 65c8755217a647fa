#!/usr/bin/env bash
# Runs fuzz targets of a clang fuzz build one after another, a few at once, each in libFuzzer's fork
# mode for a fixed time, and writes one summary line per target. See docs/FUZZING.md.
#
#   tests/fuzz/run-all.sh [-b build-fuzz] [-s seconds] [-j parallel] [-o out-dir] [-F] [name...]
#
# -F runs each target in one process instead of fork mode (it then stops at its first finding).
#
# Without names every fuzz_<name> built in <build>/tests/fuzz runs. For each target:
#   <out>/logs/<name>.log        libFuzzer's output
#   <out>/corpus/<name>/         the corpus it grew (seeded from tests/fuzz/corpus and replay/<name>)
#   <out>/findings/<name>/       crash-, leak-, timeout- and oom- inputs
#   <out>/summary.txt            "name seconds execs findings", one line per finished run
# A target that already has a summary line for this many seconds is skipped, so the same command
# continues an interrupted pass. Run it where only loopback exists, e.g.
#   ip netns add fz; ip netns exec fz ip link set lo up; ip netns exec fz tests/fuzz/run-all.sh ...
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=build-fuzz
seconds=60
parallel=3
out=fuzz-out
fork=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
while getopts "b:s:j:o:Fh" opt; do
  case $opt in
    b) build=$OPTARG ;;
    s) seconds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    o) out=$OPTARG ;;
    F) fork=() ;;
    *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

bin="$build/tests/fuzz"
if [ $# -gt 0 ]; then
  names=("$@")
else
  mapfile -t names < <(find "$bin" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' | sed 's/^fuzz_//' | sort)
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "run-all: no fuzz targets in $bin (build them first, see docs/FUZZING.md)" >&2
  exit 1
fi
if ip -o link show 2>/dev/null | grep -qv ': lo:'; then
  echo "run-all: warning: interfaces other than loopback are up; the targets can reach the network" >&2
fi

mkdir -p "$out/logs" "$out/corpus" "$out/findings"
out=$(cd "$out" && pwd)
summary="$out/summary.txt"
touch "$summary"

export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$source_dir/tests/support/lsan.supp:print_suppressions=0"

run_one() {
  local name=$1 exe="$bin/fuzz_$1"
  if [ ! -x "$exe" ]; then
    echo "$name 0 0 not-built" >>"$summary"
    return
  fi
  local corpus="$out/corpus/$name" findings="$out/findings/$name" log="$out/logs/$name.log"
  mkdir -p "$corpus" "$findings"
  local seeds=()
  for d in "$source_dir/tests/fuzz/corpus/$name" "$source_dir/tests/fuzz/replay/$name"; do
    [ -d "$d" ] && seeds+=("$d")
  done
  local start=$SECONDS
  # Fork mode keeps going past a finding (each is saved) until the time is up; a case that runs
  # 25 s is a hang; a worker above 2 GiB is a finding too.
  "$exe" "$corpus" "${seeds[@]}" "${fork[@]}" \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -artifact_prefix="$findings/" \
    -print_final_stats=1 >"$log" 2>&1
  local ran=$((SECONDS - start))
  # The final count ("Done N runs"), else the last status line ("#N").
  local execs
  execs=$(grep -oE '^Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' | tail -1)
  [ -z "$execs" ] && execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  local found
  found=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  echo "$name $ran ${execs:-0} $found" >>"$summary"
  echo "$name $ran ${execs:-0} $found"
}

for name in "${names[@]}"; do
  if awk -v n="$name" -v s="$seconds" '$1 == n && $2 >= s { found = 1 } END { exit !found }' "$summary"; then
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n
  done
  run_one "$name" &
done
wait
echo "run-all: done; summary in $summary"
