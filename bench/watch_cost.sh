#!/usr/bin/env bash
# tessivo-watch's own cost while it watches a process, beside two others that
# sample the same target at the same rate at the same time: the Python
# recorder (bench/py_recorder.py: smaps_rollup and stat, one line a reading)
# and the bare read loop (bench/rollup_loop: smaps_rollup only, the floor).
# The target is an idle process with 88 MiB resident in 4 KiB pages. Each
# interval (300 ms and 10 ms) runs COST_SECONDS (60 by default) after a short
# warm-up; CPU is read every 10 s from the threads' run times
# (/proc/PID/task/*/schedstat, ns). The watcher runs as a user runs it: its
# reading lines go to standard output (here /dev/null), its log to a folder.
# The readings each took in the window are counted too (the watcher's log
# entries, the recorder's lines, the loop's own count), so that the cost of
# one reading is told apart from how many readings each managed. The
# watcher's private working set (smaps_rollup) and peak resident memory
# (VmHWM) are read at the end of each run.
# Usage: bench/watch_cost.sh <tessivo-watch> <bin folder with memory_child and rollup_loop> <out folder>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
watcher=$1 bin=$2 out=$3
duration=${COST_SECONDS:-60}
window_seconds=10
warm_up=3
mkdir -p "$out"

. "$here/lib.sh"

share() { awk -v a="$1" -v b="$2" -v s="$3" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 / s * 100 }'; }
summary() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %.3f [%.3f .. %.3f]", m, v[1], v[NR] }'
}
# The loop's count of reads, asked for with SIGUSR1; it answers at once.
floor_count() { count_of "$1" "$2/floor_counts.txt"; }
per_reading() { awk -v ns="$1" -v n="$2" 'BEGIN { printf "%.1f", (n > 0) ? ns / n / 1000 : 0 }'; }
private_kb() { awk '/^Private_(Clean|Dirty):/ { sum += $2 } END { print sum + 0 }' "/proc/$1/smaps_rollup"; }
status_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

coproc TARGET { exec "$bin/memory_child" 88; }
target=$TARGET_PID
started+=("$target")
read -r _ <&"${TARGET[0]}"

measure() {
  local interval_ms=$1 folder="$out/watch-$1"
  rm -rf "$folder"; mkdir -p "$folder"
  "$watcher" -i "$interval_ms" --log-dir "$folder/log" "$target" >/dev/null 2>"$folder/stderr.txt" &
  local tool=$!
  /usr/bin/python3 "$here/py_recorder.py" "$target" "$(awk -v m="$interval_ms" 'BEGIN { print m / 1000 }')" \
    "$folder/recorder.txt" &
  local recorder=$!
  "$bin/rollup_loop" "$target" "$interval_ms" >"$folder/floor_counts.txt" &
  local floor=$!
  started+=("$tool" "$recorder" "$floor")
  sleep "$warm_up"

  local tool_shares=() recorder_shares=() floor_shares=() to_recorder=() to_floor=()
  local t0 r0 f0 t1 r1 f1 elapsed=0 t_all=0 r_all=0 f_all=0
  local log
  log=$(ls "$folder"/log/*.txt)
  local tn0 rn0 fn0 tn1 rn1 fn1
  t0=$(run_ns "$tool"); r0=$(run_ns "$recorder"); f0=$(run_ns "$floor")
  tn0=$(entries "$log"); rn0=$(wc -l < "$folder/recorder.txt"); fn0=$(floor_count "$floor" "$folder")
  while [ "$elapsed" -lt "$duration" ]; do
    sleep "$window_seconds"
    elapsed=$((elapsed + window_seconds))
    t1=$(run_ns "$tool"); r1=$(run_ns "$recorder"); f1=$(run_ns "$floor")
    tool_shares+=("$(share "$t0" "$t1" "$window_seconds")")
    recorder_shares+=("$(share "$r0" "$r1" "$window_seconds")")
    floor_shares+=("$(share "$f0" "$f1" "$window_seconds")")
    to_recorder+=("$(ratio "$((t1 - t0))" "$((r1 - r0))")")
    to_floor+=("$(ratio "$((t1 - t0))" "$((f1 - f0))")")
    t_all=$((t_all + t1 - t0)); r_all=$((r_all + r1 - r0)); f_all=$((f_all + f1 - f0))
    t0=$t1; r0=$r1; f0=$f1
  done
  tn1=$(entries "$log"); rn1=$(wc -l < "$folder/recorder.txt"); fn1=$(floor_count "$floor" "$folder")
  local t_per r_per f_per
  t_per=$(per_reading "$t_all" "$((tn1 - tn0))"); r_per=$(per_reading "$r_all" "$((rn1 - rn0))")
  f_per=$(per_reading "$f_all" "$((fn1 - fn0))")
  echo "interval $interval_ms ms, ${duration} s side by side (% of one core, per ${window_seconds} s window):"
  echo "  tessivo-watch    $(printf '%s\n' "${tool_shares[@]}" | summary); whole run $(share 0 "$t_all" "$duration") %"
  echo "  python recorder  $(printf '%s\n' "${recorder_shares[@]}" | summary); whole run $(share 0 "$r_all" "$duration") %"
  echo "  bare read loop   $(printf '%s\n' "${floor_shares[@]}" | summary); whole run $(share 0 "$f_all" "$duration") %"
  echo "  watch / recorder $(printf '%s\n' "${to_recorder[@]}" | summary); whole run $(ratio "$t_all" "$r_all")"
  echo "  watch / floor    $(printf '%s\n' "${to_floor[@]}" | summary); whole run $(ratio "$t_all" "$f_all")"
  echo "  readings in the window: watch $((tn1 - tn0)), recorder $((rn1 - rn0)), loop $((fn1 - fn0)) (due: $((duration * 1000 / interval_ms)))"
  echo "  CPU per reading: watch $t_per us, recorder $r_per us, loop $f_per us; watch / recorder $(ratio "$t_per" "$r_per"), watch / loop $(ratio "$t_per" "$f_per")"
  echo "  tessivo-watch memory: private $(private_kb "$tool") KB, VmHWM $(status_kb "$tool" VmHWM) KB, VmRSS $(status_kb "$tool" VmRSS) KB; recorder private $(private_kb "$recorder") KB"
  kill -TERM "$tool"  # a background job of a script ignores SIGINT
  kill "$recorder" "$floor"
  wait "$tool" "$recorder" "$floor" 2>/dev/null || true
  tail -n 4 "$folder/stderr.txt" | sed 's/^/  | /'
}

echo "machine: $(nproc) processors, kernel $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "target: memory_child 88 (pid $target), private $(private_kb "$target") KB"
measure 300
measure 10
