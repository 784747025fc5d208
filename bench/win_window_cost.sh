#!/usr/bin/env bash
# The Win32 window's own CPU under Wine at a 300 ms interval, beside
# tessivo-watch.exe at the same interval: each run for SECONDS, timed by the
# shell (user + system time of the Wine process), less the time Wine takes
# to start and end a program that does nothing. Needs build-windows (made by
# scripts/cross-windows). Usage: bench/win_window_cost.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
. scripts/lib.sh
seconds=${1:-60}
bin=build-windows/bin
[ -x "$bin/win_window_cost.exe" ] || { echo "win_window_cost.sh: run scripts/cross-windows first" >&2; exit 1; }

if [ "${INSIDE_X:-}" != 1 ]; then
  exec env INSIDE_X=1 bash -c ". scripts/lib.sh; with_xvfb bench/win_window_cost.sh $seconds"
fi
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tessivo-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINE=/usr/lib/wine/wine64
openbox >/dev/null 2>&1 &
window_manager=$!
trap '/usr/lib/wine/wineserver -k; kill $window_manager; rm -rf "$WINEPREFIX"' EXIT
/usr/lib/wine/wineserver -p
"$WINE" wineboot --init >/dev/null 2>&1
wine_cjk_fonts

# CPU seconds (user + system) of one Wine program run.
cpu_of() {
  local TIMEFORMAT='%U %S'
  { time "$WINE" "$@" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }'
}
empty=$(cpu_of "$bin/windows_child.exe" exit 0)
window=$(cpu_of "$bin/win_window_cost.exe" "$seconds" 300)
watch=$(cpu_of "$bin/tessivo-watch.exe" --interval=300 --duration="$seconds" --log-dir='C:\tessivo-watch-cost' \
  -- "$(winepath_of "$bin/windows_child.exe")" sleep $((seconds + 5)))
# Both ran for the whole time and recorded: the lines in their logs.
readings() { cat "$@" 2>/dev/null | iconv -f GBK -t UTF-8 | grep -c '内存:' || true; }
echo "readings logged: window $(readings "$WINEPREFIX"/drive_c/users/*/Temp/tessivo-window-cost/*.txt)," \
     "watch $(readings "$WINEPREFIX"/drive_c/tessivo-watch-cost/*.txt)"
awk -v s="$seconds" -v e="$empty" -v w="$window" -v t="$watch" 'BEGIN {
  printf "Wine start and end of an empty program: %.2f s CPU\n", e
  printf "window (300 ms, %d s):         %.2f s CPU = %.2f%% of one processor\n", s, w - e, 100 * (w - e) / s
  printf "tessivo-watch.exe (300 ms, %d s): %.2f s CPU = %.2f%% of one processor\n", s, t - e, 100 * (t - e) / s
  if (t - e > 0) printf "ratio window / watch: %.1f\n", (w - e) / (t - e)
}'
