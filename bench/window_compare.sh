#!/usr/bin/env bash
# Two builds of the window side by side, each beside the same Python recorder
# (bench/py_recorder.py), all watching one idle target at the same interval at
# the same time: two windows of each build, placed crosswise on the screen's
# four places (A B / B A), so that neither build always has the better place.
# CPU is read every 10 s from the threads' run times; the figures are medians
# of those windows, per window and per build, and each build's ratio to the
# recorder beside it.
# Usage (inside an X server):
#   bench/window_compare.sh <executable A> <executable B> <support bin folder> <out folder> [interval ms]
# COMPARE_SECONDS (90 by default) sets the length of the run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=bench/window_driver.sh
. "$here/window_driver.sh"

executable_a=$1 executable_b=$2 support=$3 out=$4 interval_ms=${5:-300}
duration=${COMPARE_SECONDS:-90}
window_seconds=10
warm_up=5
mkdir -p "$out"
trap stop_started EXIT


start_desktop_and_target "$support"
names=(A1 B1 B2 A2)
pids=()
for k in 0 1 2 3; do
  case ${names[$k]} in A*) exe=$executable_a ;; *) exe=$executable_b ;; esac
  open_window "$exe" "$out/window-${names[$k]}" "$target_pid" "$interval_ms"
  pids+=("$window_pid")
done
/usr/bin/python3 "$here/py_recorder.py" "$target_pid" "$(awk -v m="$interval_ms" 'BEGIN { print m / 1000 }')" \
  "$out/recorder.txt" &
recorder=$!
started+=("$recorder")
sleep "$warm_up"

declare -A shares
sample_shares "$window_seconds" "$duration" "${pids[@]}" "$recorder"

recorder_median=$(printf '%s\n' ${shares[$recorder]} | median)
echo "interval $interval_ms ms, ${duration} s, load $(cut -d' ' -f1-3 /proc/loadavg) (medians of ${window_seconds}-s windows, % of one core)"
echo "  A: $executable_a"
echo "  B: $executable_b"
for k in 0 1 2 3; do
  pid=${pids[$k]}
  m=$(printf '%s\n' ${shares[$pid]} | median)
  echo "  window ${names[$k]}  $m  (/ recorder $(awk -v a="$m" -v b="$recorder_median" 'BEGIN { printf "%.2f", a / b }'))  anonymous $(anonymous_kb "$pid") KB, private $(private_kb "$pid") KB"
done
for build in A B; do
  values=""
  for k in 0 1 2 3; do
    case ${names[$k]} in "$build"*) values+="${shares[${pids[$k]}]} " ;; esac
  done
  m=$(printf '%s\n' $values | median)
  echo "  build $build (both windows)  $m  (/ recorder $(awk -v a="$m" -v b="$recorder_median" 'BEGIN { printf "%.2f", a / b }'))"
done
echo "  python recorder  $recorder_median"
