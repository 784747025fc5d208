#!/usr/bin/env bash
# tessivo-report's peak memory and time on a large watcher CSV (one process,
# a reading every 300 ms: ROWS rows, 2,000,000 by default, some 110 MB, about
# a week of readings) and on a large log of the window's (GBK, a reading every
# 300 ms, about 100 MB). Each report program given is run on the same files,
# one after the other.
# Usage: bench/report_memory.sh <out folder> <tessivo-report> [<another tessivo-report> ...]
set -euo pipefail
out=$1
shift
rows=${ROWS:-2000000}
mkdir -p "$out"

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

echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for file in "$out/big.csv" "$out/big-log.txt"; do
  echo "$(basename "$file"): $(($(stat -c %s "$file") / 1000000)) MB"
  for report in "$@"; do
    /usr/bin/time -f "%M %e" -o "$out/time.txt" "$report" "$file" > /dev/null 2>&1 || true
    read -r kb seconds < "$out/time.txt"
    echo "  $report: peak $((kb / 1024)) MiB, $seconds s"
  done
done
