#!/usr/bin/env bash
# One move of the picker, measured twice on the same X server: first with no
# window manager, then under openbox (frames around every window, and the
# window list kept in _NET_CLIENT_LIST).
# Usage (inside an X server): bench/picker_runs.sh <picker_bench> [benchmark args]
set -euo pipefail
bench=$1
shift

echo "== no window manager"
"$bench" "$@"

openbox --sm-disable >/dev/null 2>&1 &
manager=$!
trap 'kill "$manager" 2>/dev/null || true; wait "$manager" 2>/dev/null || true' EXIT
# Ready once it names itself on the root.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
echo "== under openbox"
"$bench" "$@"
