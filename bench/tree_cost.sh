#!/usr/bin/env bash
# tessivo-watch --children on a tree of N (300) idle processes at a 10 ms
# interval: the readings each watcher given manages in SECONDS (10), all of
# them watching the same tree side by side, in three turns.
# Usage: bench/tree_cost.sh <out folder> <tessivo-watch> [<another tessivo-watch> ...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$1
shift
count=${TREE_PROCESSES:-300} seconds=${TREE_SECONDS:-10}
mkdir -p "$out"
. "$here/lib.sh"

# One shell and its sleeping children: a tree of count + 1 processes.
sh -c "for i in \$(seq $count); do sleep 1000 & done; wait" &
root=$!
started+=("$root")
trap 'pkill -P "$root" 2>/dev/null || true; stop_started' EXIT
while [ "$(pgrep -c -P "$root" || true)" -lt "$count" ]; do sleep 0.2; done

echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg); tree of $((count + 1)) processes"
for turn in 1 2 3; do
  line="turn $turn:"
  index=0
  for watcher in "$@"; do
    index=$((index + 1))
    rm -f "$out/$index.csv"
    "$watcher" -q -i 10 -d "${seconds}s" --children --log-dir "$out/logs" --csv "$out/$index.csv" "$root" 2>/dev/null &
  done
  wait $(jobs -p | tail -n "$#")
  index=0
  for watcher in "$@"; do
    index=$((index + 1))
    line+=" $watcher $(($(wc -l < "$out/$index.csv") - 1)) readings;"
  done
  echo "$line"
done
