#!/usr/bin/env bash
# One tessivo-watch over N (1,000) idle processes of one name at 1 s, beside
# the peers that read the same processes, all in the same run: the CPU (run
# time of all their threads, /proc/PID/task/*/schedstat) of each over
# THOUSAND_SECONDS (60 by default) after a warm-up of 15 s, its peak memory
# (VmHWM) and the descriptors it holds at the end.
#   all:      tessivo-watch --name tessivo-idle --all -i 1s (soft limit 1,024)
#   all, hard 1,024: the same under a hard limit of 1,024 too (ulimit -n 1024),
#             where the logs and the /proc files cannot all stay open
#   children: tessivo-watch --children -i 1s on the shell whose children they are
#   look-up:  tessivo-watch --name of a name no process has, --all -i 1s: it
#             looks for newcomers every half second among all the processes
#   process-exporter: Debian's prometheus-process-exporter for the name
#             (without smaps and threads, as the cheapest it runs), scraped every second
#   pidstat:  pidstat -p ALL -C tessivo-idle -u -r 1 (CPU and memory of the name's
#             processes each second)
# Each tessivo-watch writes its logs to a folder of its own and its reading
# lines to /dev/null (--quiet); each reads every process at every interval
# (the log entries made in the time tell it).
# Usage: bench/watch_thousand.sh <tessivo-watch> <bin folder with memory_child> <out folder> [N]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
watcher=$1 bin=$2 out=$3 count=${4:-1000}
duration=${THOUSAND_SECONDS:-60}
warm_up=15
port=19256
rm -rf "$out"
mkdir -p "$out"

. "$here/lib.sh"

cp "$bin/memory_child" "$out/tessivo-idle"
# The tree: one shell and its N children, idle; the shell ends them when it is ended.
bash -c 'trap "kill \$(jobs -p); exit" TERM; for _ in $(seq "$1"); do "$2" 0 > /dev/null & done; wait' \
  tree "$count" "$out/tessivo-idle" &
tree=$!
started+=($tree)
while [ "$(pgrep -c -P "$tree" || true)" -lt "$count" ]; do sleep 0.2; done
echo "targets: $count x memory_child 0 named tessivo-idle, children of shell $tree"

# watch_in <name> <args...>: a tessivo-watch in a folder of its own, soft
# limit 1,024 (LIMIT=-n: soft and hard); its pid in $last (not a subshell's
# output: the trap ends it).
watch_in() {
  local name=$1
  shift
  mkdir -p "$out/$name"
  bash -c 'ulimit ${LIMIT:--Sn} 1024; exec "$@"' watch "$watcher" -i 1s --quiet --log-dir "$out/$name" "$@" \
    > /dev/null 2> "$out/$name.err" &
  last=$!
  started+=($last)
}
watch_in all --name tessivo-idle --all
all=$last
LIMIT=-n watch_in all-hard --name tessivo-idle --all
all_hard=$last
watch_in children --children "$tree"
children=$last
watch_in lookup --name tessivo-none-such --all
lookup=$last
prometheus-process-exporter -procnames tessivo-idle -gather-smaps=false -threads=false \
  -web.listen-address "127.0.0.1:$port" > "$out/exporter.err" 2>&1 &
exporter=$!
started+=($exporter)
(while sleep 1; do
   curl -sf "http://127.0.0.1:$port/metrics" > "$out/scrape.prom" && mv "$out/scrape.prom" "$out/exporter.prom" || true
 done) &
started+=($!)
# -p ALL: also the processes that used nothing in the second, as idle ones do.
pidstat -p ALL -C tessivo-idle -u -r 1 > "$out/pidstat.txt" &
pidstat=$!
started+=($pidstat)

sleep "$warm_up"
names=(all "all, hard 1,024" children look-up process-exporter pidstat)
pids=("$all" "$all_hard" "$children" "$lookup" "$exporter" "$pidstat")
declare -a before
for at in "${!pids[@]}"; do before[$at]=$(run_ns "${pids[$at]}"); done
entries_before=$(entries "$out"/all/*.txt)
hard_before=$(entries "$out"/all-hard/*.txt)
looks_before=$(grep -c . "$out/lookup.err" || true)
sleep "$duration"
entries_after=$(entries "$out"/all/*.txt)
hard_after=$(entries "$out"/all-hard/*.txt)
for at in "${!pids[@]}"; do
  pid=${pids[$at]}
  after=$(run_ns "$pid")
  awk -v name="${names[$at]}" -v a="${before[$at]}" -v b="$after" -v s="$duration" \
      -v hwm="$(awk '/^VmHWM:/ { print $2 }' /proc/"$pid"/status)" -v fds="$(ls /proc/"$pid"/fd | wc -l)" 'BEGIN {
    printf "%-17s CPU %6.2f %% of one core, peak memory %6d KB, %5d descriptors\n", name, (b - a) / 1e9 / s * 100, hwm, fds }' |
    tee -a "$out/results.txt"
done
awk -v n="$count" -v s="$duration" -v r="$((entries_after - entries_before))" 'BEGIN {
  printf "all: %d log entries in %d s for %d processes: %.3f of the readings due\n", r, s, n, r / (n * s) }' |
  tee -a "$out/results.txt"
awk -v n="$count" -v s="$duration" -v r="$((hard_after - hard_before))" 'BEGIN {
  printf "all, hard 1,024: %d log entries in %d s: %.3f of the readings due\n", r, s, r / (n * s) }' |
  tee -a "$out/results.txt"
echo "all, hard 1,024: $(grep -c 'Too many open files' "$out/all-hard.err" || true) lines that say too many open files" |
  tee -a "$out/results.txt"
echo "process-exporter's last scrape: $(awk '/^namedprocess_namegroup_num_procs/ { print $2 }' "$out/exporter.prom") processes;" \
  "pidstat: $(awk '/%usr/ { reports++ } $NF == "tessivo-idle" { rows++ } END { printf "%.0f", rows / reports / 2 }' "$out/pidstat.txt") processes a report" |
  tee -a "$out/results.txt"
