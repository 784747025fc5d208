#!/usr/bin/env bash
# tessivo.exe under Wine in the user's interface language, from outside:
# started under an English and a Chinese locale (Wine takes its interface
# language from LC_ALL; the two locales are compiled for the test with
# localedef, so the machine need not have them), the finder dragged onto a
# child's window and the start button pressed, then the record pane read back
# through the clipboard as a user copies it: its note and what the start met
# are in the language. Wine cannot measure another process, so the start is
# refused with the reason (in-process tests run whole watches and compare
# their logs). With SCREENSHOT_DIR set it also takes win32-english.png and
# win32-chinese.png of the window there.
# Exit 77 (skipped) when no window manager runs or a tool is missing.
# Usage: window_language.sh TESSIVO_EXE   (WINE and WINEPREFIX in the environment)
set -uo pipefail
exe=$1
wine=${WINE:-/usr/lib/wine/wine64}
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
  echo "skipped: no window manager runs on this display"
  exit 77
fi
for tool in xdotool xclip iconv localedef; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/locales"
for locale in zh_CN en_US; do
  if ! localedef -i "$locale" -f UTF-8 "$work/locales/$locale.UTF-8" >/dev/null 2>&1 &&
     [ ! -d "$work/locales/$locale.UTF-8" ]; then
    echo "skipped: the $locale locale cannot be compiled (Debian: apt-get install locales)"
    exit 77
  fi
done

# The last window titled exactly so, waited for up to 60 s (Wine may first
# bring its prefix up to the new locale).
wait_for_window() {
  local found=""
  for _ in $(seq 600); do
    found=$(xdotool search --name "$1" 2>/dev/null | tail -n1 || true)
    [ -n "$found" ] && break
    sleep 0.1
  done
  echo "$found"
}

# The pane's text as a user copies it: a click into it, select all, copy.
read_pane() {
  local window=$1 text=""
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$window" >/dev/null 2>&1
    xdotool mousemove --window "$window" 380 50 click 1 >/dev/null 2>&1
    sleep 0.3
    xdotool key --clearmodifiers ctrl+a ctrl+c >/dev/null 2>&1
    sleep 0.5
    text=$(xclip -selection clipboard -o 2>/dev/null | tr -d '\r')
    [ -n "$text" ] && break
  done
  printf '%s' "$text"
}

for case in english:en_US.UTF-8 chinese:zh_CN.UTF-8; do
  language=${case%%:*}
  locale=${case#*:}
  folder="$work/$language"
  mkdir -p "$folder"
  cp "$exe" "$folder/tessivo.exe"
  env LOCPATH="$work/locales" LC_ALL="$locale" LANG="$locale" "$wine" "$folder/tessivo.exe" >/dev/null 2>&1 &
  program=$!
  pids+=($program)
  window=$(wait_for_window '^Tessivo2\.0$')
  if [ -z "$window" ]; then
    fail "$language: the window did not appear"
    continue
  fi
  sleep 1

  # A child's window to drop the finder on, kept at a place of its own.
  title="tessivo language target $language $$"
  "$wine" "$(dirname "$exe")/windows_child.exe" window "$title" >/dev/null 2>&1 &
  child=$!
  pids+=($child)
  child_window=$(wait_for_window "^$title\$")
  if [ -z "$child_window" ]; then
    fail "$language: the child's window did not appear"
  else
    # Clear of the window, which lies in the middle of the screen.
    xdotool windowmove "$child_window" 1000 850
    sleep 0.5
    xdotool mousemove --window "$window" 290 55
    sleep 0.5
    xdotool mousedown 1
    sleep 0.3
    xdotool mousemove 1060 890
    sleep 0.3
    xdotool mousemove 1065 895
    sleep 0.5
    xdotool mouseup 1
    sleep 0.5
    # The start button.
    xdotool mousemove --window "$window" 440 347 click 1
    sleep 4
  fi
  if [ -n "${SCREENSHOT_DIR:-}" ]; then
    xdotool mousemove 5 5
    sleep 1
    import -window "$window" -frame "$SCREENSHOT_DIR/win32-$language.png" && echo "written: $SCREENSHOT_DIR/win32-$language.png"
  fi
  pane=$(read_pane "$window")
  # A record where Wine can measure, else the reason the start was refused.
  if [ "$language" = english ]; then
    grep -q '^Tessivo2\.0 memory and CPU monitor$' <<<"$pane" || fail "$language: not the English note: $pane"
    grep -q '^This tool watches programs for memory leaks' <<<"$pane" || fail "$language: not the English note: $pane"
    grep -qE '^(Mem:[0-9,]+ K CPU:-?[0-9.]+ %|Cannot start: .*[0-9]+.*)$' <<<"$pane" ||
      fail "$language: neither an English record nor an English refusal: $pane"
    grep -v '内存CPU监控记录' <<<"$pane" | grep -qP '[\x{4e00}-\x{9fff}]' && fail "$language: Chinese in an English pane: $pane"
  else
    grep -q '^Tessivo2\.0 内存CPU监控$' <<<"$pane" || fail "$language: not the Chinese note: $pane"
    grep -q '^本软件主要用于监控目标程序内存溢出，一些程序运行越久越大，有了本工具就能较为方便的对程序进行监控记录！$' <<<"$pane" ||
      fail "$language: not the Chinese note: $pane"
    grep -qE '^(内存:[0-9,]+ K CPU:-?[0-9.]+ %|无法开始监控：.*[0-9]+.*)$' <<<"$pane" ||
      fail "$language: neither a Chinese record nor a Chinese refusal: $pane"
    grep -qE 'Mem:|Cannot' <<<"$pane" && fail "$language: English in a Chinese pane: $pane"
  fi
  xdotool windowactivate --sync "$window" >/dev/null 2>&1
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  kill "$child" 2>/dev/null

  # A log, where a watch ran: Chinese in GBK whatever the pane spoke.
  logs=("$folder"/内存CPU监控记录/*.txt)
  if [ -f "${logs[0]}" ]; then
    text=$(iconv -f GBK -t UTF-8 "${logs[0]}" | tr -d '\r') || fail "$language: the log is not GBK"
    mapfile -t lines <<<"$text"
    [ "${lines[1]}" = "初始记录" ] || fail "$language: the log's second line is '${lines[1]}'"
    grep -q 'Mem' <<<"$text" && fail "$language: English in the log"
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "passed"
