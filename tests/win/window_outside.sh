#!/usr/bin/env bash
# tessivo.exe under Wine, looked at and driven from outside as a user would
# (xdotool, xprop, xwininfo): the window's title and client size, on top from
# the start and after the 置顶 box is toggled twice, a refused start with its
# message box, the finder dragged onto another program's window, and closing. With SCREENSHOT=FILE it also takes the window's
# picture. Exit 77 (skipped) when no window manager runs: without one nothing
# keeps a window on top or frames it.
# Usage: window_outside.sh TESSIVO_EXE   (WINE and WINEPREFIX in the environment)
set -uo pipefail
exe=$1
wine=${WINE:-/usr/lib/wine/wine64}
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
  echo "skipped: no window manager runs on this display (nothing keeps a window on top)"
  exit 77
fi

# The first window titled exactly so, waited for up to 15 s; empty if none.
wait_for_window() {
  local found=""
  for _ in $(seq 150); do
    found=$(xdotool search --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$found" ] && break
    sleep 0.1
  done
  echo "$found"
}

"$wine" "$exe" >/dev/null 2>&1 &
program=$!
trap 'kill $program 2>/dev/null' EXIT
window=$(wait_for_window '^Tessivo2\.0$')
[ -n "$window" ] || { echo "FAILED: the window titled Tessivo2.0 did not appear" >&2; exit 1; }
sleep 1

# xdotool's window is the manager's frame; the client is what xwininfo gives.
size=$(xwininfo -id "$window" | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w "x" h }')
[ "$size" = "482x365" ] || fail "client area $size, not 482x365"

above() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
above || fail "not kept above from the start"
# The 置顶 box at 346,340 (48 x 24) of the client area.
toggle_on_top() {
  xdotool mousemove --window "$window" 356 352
  sleep 0.5
  xdotool click 1
  sleep 0.5
}
toggle_on_top
above && fail "still kept above once 置顶 is cleared"
toggle_on_top
above || fail "not kept above once 置顶 is checked again"

if [ -n "${SCREENSHOT:-}" ]; then
  xdotool mousemove 5 5
  sleep 0.5
  import -window "$window" -frame "$SCREENSHOT" && echo "written: $SCREENSHOT"
fi

# The finder dragged from its box onto another program's window (a child's,
# kept on top at a place of its own) fills in that program's id: the box's
# text is read back through the clipboard. Wine's ids are its own, so the
# id is checked to have changed to a number; the in-process tests check it
# is the child's, with its name.
child_title="tessivo outside target $$"
"$wine" "$(dirname "$exe")/windows_child.exe" window "$child_title" >/dev/null 2>&1 &
child=$!
child_window=$(wait_for_window "^$child_title\$")
if [ -z "$child_window" ]; then
  fail "the child's window did not appear"
else
  xdotool windowmove "$child_window" 700 600
  sleep 0.5
  xdotool mousemove --window "$window" 290 55
  sleep 0.5
  xdotool mousedown 1
  sleep 0.3
  xdotool mousemove 760 640
  sleep 0.3
  xdotool mousemove 765 645
  sleep 0.5
  xdotool mouseup 1
  sleep 0.5
  xdotool mousemove --window "$window" 130 55
  sleep 0.3
  xdotool click 1
  xdotool key ctrl+a ctrl+c
  sleep 0.5
  dropped=$(xclip -selection clipboard -o 2>/dev/null || true)
  [[ "$dropped" =~ ^[1-9][0-9]*$ ]] || fail "the finder dropped on another window left the id box at '$dropped'"
fi
kill $child 2>/dev/null

# A process id that is no number: the start is refused with the message box.
xdotool mousemove --window "$window" 130 55
sleep 0.5
xdotool click 1
xdotool key End $(printf 'BackSpace %.0s' $(seq 12))
xdotool type --delay 30 "abc"
xdotool mousemove --window "$window" 440 347
sleep 0.5
xdotool click 1
# Titled in the interface language Wine runs in (English unless its locale is Chinese).
box=$(wait_for_window '^(信息：|Information)$')
if [ -n "$box" ]; then
  xdotool windowactivate --sync "$box" 2>/dev/null
  xdotool key --window "$box" Return
  sleep 0.5
  xdotool search --name '^(信息：|Information)$' >/dev/null 2>&1 && fail "the message box stayed after Return"
else
  fail "no message box (信息： or Information) for a process id that is no number"
fi

# Closing the window (the window manager's close, Alt+F4) ends the program.
xdotool windowactivate --sync "$window" 2>/dev/null
xdotool key --clearmodifiers alt+F4
for _ in $(seq 100); do
  kill -0 $program 2>/dev/null || break
  sleep 0.1
done
kill -0 $program 2>/dev/null && fail "the program still runs after its window was closed"
[ "$failures" -eq 0 ] || exit 1
echo "passed"
