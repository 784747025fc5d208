#!/usr/bin/env bash
# tessivo-report's peak memory and time on a large watcher CSV (one process,
# a reading every 300 ms: ROWS rows, 2,000,000 by default, some 110 MB, about
# a week of readings), on a large log of the window's (GBK, a reading every
# 300 ms, about 100 MB), and on CSV files of many processes: one reading of
# each of PROCESSES processes ("2500 5000 10000 20000" by default, as a watch
# of every process of a busy machine), and 1,300 processes read 500 times
# each (a watch of every process for 150 s). Each report program given is
# run on the same files, one after the other, with at most 4 GiB of address
# space (a program that needs more fails: "failed" below).
# SETS chooses the files: "long many" by default.
# Usage: bench/report_memory.sh <out folder> <tessivo-report> [<another tessivo-report> ...]
set -euo pipefail
out=$1
shift
rows=${ROWS:-2000000}
processes=${PROCESSES:-2500 5000 10000 20000}
sets=${SETS:-long many}
mkdir -p "$out"
files=()

# The columns of a watch of every process: resources and the name.
many_csv() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, processes, readings = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "w") as f:
    f.write("time,elapsed_s,private_kb,cpu_percent,pid,threads,open_files,swap_kb,shared_kb,name\n")
    for r in range(readings):
        s = r * 0.3
        stamp = "2026-12-01T00:%02d:%06.3f+00:00" % (int(s // 60), s % 60)
        for p in range(1, processes + 1):
            f.write("%s,%.3f,%d,%.2f,%d,%d,%d,0,%d,worker-%d\n"
                    % (stamp, s, 2000 + p % 9000 + r, (p % 7) * 0.5, p, 1 + p % 8, 4 + p % 30, 100 + p % 50, p))
PY
}

if [[ " $sets " == *" many "* ]]; then
  for count in $processes; do
    many_csv "$out/processes-$count.csv" "$count" 1
    files+=("$out/processes-$count.csv")
  done
  many_csv "$out/processes-1300x500.csv" 1300 500
  files+=("$out/processes-1300x500.csv")
fi

if [[ " $sets " == *" long "* ]]; then
python3 - "$out/big.csv" "$rows" <<'PY'
import sys
path, rows = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    f.write("time,elapsed_s,private_kb,cpu_percent,pid\n")
    for i in range(rows):
        s = i * 0.3
        f.write("2026-12-%02dT%02d:%02d:%06.3f+00:00,%.1f,%d,1.50,1234\n"
                % (1 + int(s // 86400), int(s // 3600) % 24, int(s // 60) % 60, s % 60, s, 100000 + i // 100))
PY
python3 - "$out/big-log.txt" <<'PY'
import sys
from datetime import datetime, timedelta
def stamp(t):
    return f"{t.year}年{t.month}月{t.day}日{t.hour}时{t.minute}分{t.second}秒".encode("gbk")
start = datetime(2026, 12, 1)
with open(sys.argv[1], "wb") as out:
    out.write(stamp(start) + "\r\n初始记录\r\n内存:1172 K CPU:-2 %\r\n------------------\r\n\r\n".encode("gbk"))
    written, i = 0, 0
    while written < 100 << 20:
        kb = 100000 + i // 100
        entry = stamp(start + timedelta(seconds=i * 0.3)) + f"\r\n内存:{kb:,} K CPU:1.5 %\r\n".encode("gbk")
        out.write(entry)
        written += len(entry)
        i += 1
PY
  files=("$out/big.csv" "$out/big-log.txt" "${files[@]}")
fi

echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for file in "${files[@]}"; do
  echo "$(basename "$file"): $(($(stat -c %s "$file") / 1000)) kB"
  for report in "$@"; do
    status=0
    ( ulimit -v 4194304; exec /usr/bin/time -f "%M %e" -o "$out/time.txt" "$report" "$file" > /dev/null 2> "$out/err.txt" ) || status=$?
    kb=0 seconds=0
    read -r kb seconds < <(tail -n 1 "$out/time.txt") || true
    if [ "$status" -eq 0 ]; then
      echo "  $report: peak $((kb / 1024)) MiB, $seconds s"
    else
      echo "  $report: failed (status $status) after $seconds s: $(grep -v 'Command exited\|Command terminated' "$out/err.txt" | head -n 1)"
    fi
  done
done
