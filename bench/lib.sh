# What the shell benchmarks share. Sourced, not run.

# Processes a benchmark started, ended when it exits however it exits.
started=()
stop_started() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_started EXIT

# CPU time of all the threads of the processes given, ns (their schedstat).
run_ns() { local pid; for pid in "$@"; do cat /proc/"$pid"/task/*/schedstat 2>/dev/null; done | awk '{ sum += $1 } END { printf "%.0f", sum }'; }
# Log entries in the log files given (the initial entries included).
entries() { cat "$@" | LC_ALL=C grep -c $'^\xc4\xda\xb4\xe6:' || true; }  # "内存:" in GBK, at a line's start
# The count of a program that writes its count as a line to a file on
# SIGUSR1 (bench/count_on_signal.h): count_of <pid> <its file>.
count_of() {
  local before
  before=$(wc -l < "$2")
  kill -USR1 "$1"
  while [ "$(wc -l < "$2")" -eq "$before" ]; do sleep 0.01; done
  tail -n 1 "$2"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", (b > 0) ? a / b : 0 }'; }
