#!/usr/bin/env bash
# Where the window's cost goes, part by part: four windows of one build made
# with bench/presentation_left_out.patch, each leaving out another part of
# what a tick shows (TESSIVO_LEAVE_OUT), watch one idle target at the same
# interval beside the Python recorder (bench/py_recorder.py):
#   none       the window as it is
#   pane-text  the record pane only repaints one line a record: no text
#              document, no layout, no scroll (the least a pane that shows
#              each record can do)
#   pane       no record pane at all
#   all        no pane, no chart, no elapsed time: the tick's own work
# CPU is read every 10 s from the threads' run times; the figures are medians
# of those windows. The four places on the screen turn with ROTATE (0-3), so
# that a second run puts each window at another place.
# Usage (inside an X server):
#   bench/window_leave_out.sh <executable> <support bin folder> <out folder> [interval ms]
# LEAVE_OUT_SECONDS (90 by default) sets the length of the run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=bench/window_driver.sh
. "$here/window_driver.sh"

executable=$1 support=$2 out=$3 interval_ms=${4:-300}
duration=${LEAVE_OUT_SECONDS:-90}
rotate=${ROTATE:-0}
window_seconds=10
mkdir -p "$out"
trap stop_started EXIT

# Time slices of all the threads: each is a wake-up (or a preemption).
slices() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $3 } END { printf "%.0f", sum }'
}

variants=(none pane-text pane all)
placed=("${variants[@]:$rotate}" "${variants[@]:0:$rotate}")
start_desktop_and_target "$support"
declare -A window_of
for variant in "${placed[@]}"; do
  TESSIVO_LEAVE_OUT=$variant open_window "$executable" "$out/window-$variant" "$target_pid" "$interval_ms"
  window_of[$variant]=$window_pid
done
/usr/bin/python3 "$here/py_recorder.py" "$target_pid" "$(awk -v m="$interval_ms" 'BEGIN { print m / 1000 }')" \
  "$out/recorder.txt" &
recorder=$!
started+=("$recorder")
sleep 5

all=("${window_of[@]}" "$recorder")
declare -A shares first_slices
for pid in "${all[@]}"; do first_slices[$pid]=$(slices "$pid"); done
sample_shares "$window_seconds" "$duration" "${all[@]}"

recorder_median=$(printf '%s\n' ${shares[$recorder]} | median)
ticks=$(awk -v d="$duration" -v m="$interval_ms" 'BEGIN { print d * 1000 / m }')
echo "interval $interval_ms ms, ${duration} s, places: ${placed[*]}, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(medians of ${window_seconds}-s windows, % of one core; time slices of all threads a tick)"
for variant in "${variants[@]}"; do
  pid=${window_of[$variant]}
  m=$(printf '%s\n' ${shares[$pid]} | median)
  printf '  %-10s %s  (/ recorder %s)  %s slices a tick\n' "$variant" "$m" \
    "$(awk -v a="$m" -v b="$recorder_median" 'BEGIN { printf "%.2f", a / b }')" \
    "$(awk -v a="${first_slices[$pid]}" -v b="$(slices "$pid")" -v t="$ticks" 'BEGIN { printf "%.1f", (b - a) / t }')"
done
printf '  %-10s %s  %s slices a tick\n' recorder "$recorder_median" \
  "$(awk -v a="${first_slices[$recorder]}" -v b="$(slices "$recorder")" -v t="$ticks" 'BEGIN { printf "%.1f", (b - a) / t }')"
