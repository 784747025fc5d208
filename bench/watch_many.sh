#!/usr/bin/env bash
# One tessivo-watch for N processes against N watchers of one process each:
# the watchers' CPU (run time of all their threads, /proc/PID/task/*/schedstat)
# over MANY_SECONDS (30 by default) after a short warm-up, and their memory
# (PSS, smaps_rollup) at the end, at 300 ms and at 20 ms. The targets are N
# idle processes with 8 MiB resident each (memory_child 8). Each watcher runs
# as a user runs it: reading lines to standard output (here /dev/null), logs
# to a folder, and one CSV file for its processes.
# Usage: bench/watch_many.sh <tessivo-watch> <bin folder with memory_child> <out folder> [N]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
watcher=$1 bin=$2 out=$3 count=${4:-10}
duration=${MANY_SECONDS:-30}
warm_up=3
mkdir -p "$out"

. "$here/lib.sh"

# Proportional set size: a page that several watchers share (their program's
# and libraries' code) counts once in all, split among them; the private
# working set would count it for the one watcher alone and for none of many.
pss_kb() { local pid; for pid in "$@"; do awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup"; done | awk '{ sum += $1 } END { print sum }'; }

targets=()
for _ in $(seq "$count"); do
  "$bin/memory_child" 8 > /dev/null &
  started+=($!)
  targets+=($!)
done
sleep 1

echo "targets: $count x memory_child 8 (pids ${targets[*]})"
for interval in 300 20; do
  for form in one many; do
    logs="$out/$form-$interval"
    rm -rf "$logs"
    mkdir -p "$logs"
    watchers=()
    if [ "$form" = one ]; then
      "$watcher" -i "$interval" --log-dir "$logs" --csv "$logs/run.csv" "${targets[@]}" > /dev/null 2>&1 &
      watchers+=($!)
    else
      for target in "${targets[@]}"; do
        "$watcher" -i "$interval" --log-dir "$logs" --csv "$logs/run-$target.csv" "$target" > /dev/null 2>&1 &
        watchers+=($!)
      done
    fi
    started+=("${watchers[@]}")
    sleep "$warm_up"
    before=$(run_ns "${watchers[@]}")
    entries_before=$(entries "$logs"/*.txt)
    sleep "$duration"
    after=$(run_ns "${watchers[@]}")
    entries_after=$(entries "$logs"/*.txt)
    memory=$(pss_kb "${watchers[@]}")
    kill "${watchers[@]}"
    wait "${watchers[@]}" 2>/dev/null || true
    readings=$((entries_after - entries_before))
    awk -v form="$form" -v n="${#watchers[@]}" -v interval="$interval" -v a="$before" -v b="$after" \
        -v s="$duration" -v r="$readings" -v m="$memory" 'BEGIN {
      printf "%s ms, %s: %d watcher(s): CPU %.3f %% of one core, %.0f us a reading (%d readings), memory (PSS) %d KB in all\n",
             interval, (form == "one" ? "one watcher for all" : "a watcher each"), n, (b - a) / 1e9 / s * 100,
             (r > 0 ? (b - a) / 1e3 / r : 0), r, m }' | tee -a "$out/results.txt"
  done
done
