#!/usr/bin/env bash
# The window program in the user's language, from outside: started on a real
# child process under English, Chinese and C locale settings (LANG, LC_ALL,
# LC_MESSAGES, LANGUAGE), its record pane read back through the clipboard
# as a user copies it (xdotool, xclip), and the log it wrote read as GBK: the
# pane speaks the language, the log stays Chinese in every one.
# Runs on an X server and window manager of its own, so that no other test's
# windows are in the way. Exit 77 (skipped) when a tool it needs is missing.
# Usage: window_language.sh TESSIVO MEMORY_CHILD
set -uo pipefail
tessivo=$1
child_program=$2
for tool in Xvfb openbox xdotool xclip iconv; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own: Xvfb tells the number it took.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
[ -s "$work/display" ] || { echo "FAILED: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done

"$child_program" 8 >/dev/null &
child=$!
pids+=($child)

# The pane's text, copied as a user copies it: a click into it, select all,
# copy; again while the window had not taken the keys yet (it has just
# appeared) and nothing was copied.
read_pane() {
  local window=$1 text=""
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$window" >/dev/null 2>&1
    xdotool mousemove --window "$window" 380 50 click 1 >/dev/null 2>&1
    sleep 0.3
    xdotool key --window "$window" ctrl+a ctrl+c >/dev/null 2>&1
    sleep 0.5
    text=$(xclip -selection clipboard -o 2>/dev/null)
    [ -n "$text" ] && break
  done
  printf '%s' "$text"
}

# Each case: the settings, then the language the pane must speak.
cases=(
  "LANG=en_US.UTF-8|english"
  "LANG=zh_CN.UTF-8|chinese"
  "LANG=C|english"
  "LANG=zh_CN.UTF-8 LC_ALL=C|english"
  "LANG=en_US.UTF-8 LC_MESSAGES=zh_TW.UTF-8|chinese"
  "LANG=en_GB.UTF-8 LANGUAGE=zh_CN:en|chinese"
  "LANG=zh_CN.UTF-8 LANGUAGE=fr:en|english"
)
index=0
for entry in "${cases[@]}"; do
  settings=${entry%|*}
  language=${entry#*|}
  index=$((index + 1))
  folder="$work/run$index"
  mkdir -p "$folder"
  # Beside a copy of the program, so that each run's log folder is its own.
  cp "$tessivo" "$folder/tessivo"
  # shellcheck disable=SC2086
  env -u LANG -u LC_ALL -u LC_MESSAGES -u LANGUAGE $settings "$folder/tessivo" --pid "$child" >/dev/null 2>&1 &
  program=$!
  window=""
  for _ in $(seq 150); do
    window=$(xdotool search --pid "$program" --name '^Tessivo2\.0$' 2>/dev/null | head -n1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    fail "$settings: no window"
    kill "$program" 2>/dev/null
    continue
  fi
  sleep 2  # some readings
  pane=$(read_pane "$window")
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  if [ "$language" = english ]; then
    grep -qE '^Mem:[0-9,]+ K CPU:-?[0-9.]+ %$' <<<"$pane" || fail "$settings: no English record in the pane: $pane"
    grep -q '^This tool watches programs for memory leaks' <<<"$pane" || fail "$settings: no English note: $pane"
    grep -q '内存:' <<<"$pane" && fail "$settings: a Chinese record in an English pane: $pane"
  else
    grep -qE '^内存:[0-9,]+ K CPU:-?[0-9.]+ %$' <<<"$pane" || fail "$settings: no Chinese record in the pane: $pane"
    grep -q '^本软件主要用于监控目标程序内存溢出，一些程序运行越久越大，有了本工具就能较为方便的对程序进行监控记录！$' <<<"$pane" ||
      fail "$settings: not the Chinese note: $pane"
    grep -q 'Mem:' <<<"$pane" && fail "$settings: an English record in a Chinese pane: $pane"
  fi
  # The log: Chinese in GBK whatever the pane spoke, named as always.
  logs=("$folder"/内存CPU监控记录/*-ID"$child".txt)
  if [ ! -f "${logs[0]}" ]; then
    fail "$settings: no log file named …-ID$child.txt in 内存CPU监控记录"
    continue
  fi
  text=$(iconv -f GBK -t UTF-8 "${logs[0]}") || fail "$settings: the log is not GBK"
  mapfile -t lines < <(tr -d '\r' <<<"$text")
  [ "${lines[1]}" = "初始记录" ] || fail "$settings: the log's second line is '${lines[1]}'"
  [[ "${lines[2]}" =~ ^内存:[0-9]+\ K\ CPU:-?[0-9.]+\ %$ ]] || fail "$settings: the initial entry is '${lines[2]}'"
  [ "${lines[3]}" = "------------------" ] || fail "$settings: no dash line after the initial entry"
  grep -q 'Mem' <<<"$text" && fail "$settings: English in the log"
done
[ "$failures" -eq 0 ] || exit 1
echo "passed"
