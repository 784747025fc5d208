#!/usr/bin/env bash
# The set-up scripts on a machine where another install holds the package
# lock: scripts/lib.sh finds who holds it (fcntl locks as apt and dpkg take
# them, flock locks too), says once that it waits, goes on when the lock is
# let go, and gives up with the holder named after its timeout. The locks are
# real ones, taken by real processes on files of the test's own, never on the
# system's package locks.
# Usage: package_lock_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
. "$source_dir/scripts/lib.sh"

scratch=$(mktemp -d)
holders=()
cleanup() {
  touch "$scratch/release"
  local pid
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A holder says when it has its lock ($scratch/ready) and keeps it until
# $scratch/release appears.
wait_for_release=': >"$0/ready"; while [ ! -e "$0/release" ]; do sleep 0.05; done'
hold_with_flock() {  # hold_with_flock FILE [PROGRAM NAME]: flock(2), by flock or a link to it named NAME
  local program=flock
  if [ $# -gt 1 ]; then program=$scratch/$2; ln -sf "$(command -v flock)" "$program"; fi
  "$program" "$1" sh -c "$wait_for_release" "$scratch" &
  holders+=($!)
}
hold_with_fcntl() {  # hold_with_fcntl FILE: a POSIX record lock, as apt and dpkg take theirs
  python3 -c 'import fcntl, os, sys, time
f = open(sys.argv[1], "a")
fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[2] + "/ready", "w").close()
while not os.path.exists(sys.argv[2] + "/release"):
    time.sleep(0.05)' "$1" "$scratch" &
  holders+=($!)
}
until_held() {  # waits until the holder has its lock
  while [ ! -e "$scratch/ready" ]; do sleep 0.05; done
  rm -f "$scratch/ready"
}
release() {
  touch "$scratch/release"
  local pid
  for pid in "${holders[@]}"; do wait "$pid" 2>/dev/null; done
  holders=()
  rm -f "$scratch/release"
}

# Who holds which file: each case takes one lock and asks about some files.
# case | how the lock is taken | the file locked | the files asked about | the holder said (a pattern)
while IFS='|' read -r name how locked asked expected; do
  [ -z "$name" ] && continue
  locked=$scratch/$locked
  files=()
  for file in $asked; do files+=("$scratch/$file"); done
  : >"$locked"
  [ -n "$how" ] && { $how "$locked"; until_held; }
  said=$(package_lock_holder "${files[@]}")
  [[ "$said" =~ ^$expected$ ]] || fail "$name: said '$said', expected /$expected/"
  release
done <<'CASES'
no lock taken||lock-frontend|lock-frontend lists-lock|
an fcntl lock, as apt takes it|hold_with_fcntl|lock-frontend|lists-lock lock-frontend|process [0-9]+ \(python3\)
a flock lock|hold_with_flock|lists-lock|lock-frontend lists-lock|process [0-9]+ \(flock\)
a lock on a file not asked about|hold_with_fcntl|other-lock|lock-frontend lists-lock|
a lock file that does not exist|hold_with_fcntl|lists-lock|missing lists-lock|process [0-9]+ \(python3\)
no file asked about exists||lists-lock|missing gone|
CASES

# A holder's name is another program's: a control character in it never
# reaches the terminal.
: >"$scratch/named-lock"
hold_with_flock "$scratch/named-lock" $'ev\x1b[2Jil'
until_held
said=$(package_lock_holder "$scratch/named-lock")
[[ "$said" =~ ^process\ [0-9]+\ \(ev\?\[2Jil\)$ ]] || fail "a name with an escape: said '$(printf '%q' "$said")'"
release

# Waiting: one line that says so, then on once the other install lets go.
PACKAGE_LOCKS=("$scratch/lock-frontend" "$scratch/lists-lock")
hold_with_fcntl "$scratch/lists-lock"
until_held
wait_for_package_lock 2>"$scratch/wait.err" &
waiter=$!
for i in $(seq 1 400); do [ -s "$scratch/wait.err" ] && break; sleep 0.05; done
release
wait "$waiter" || fail "the wait failed once the lock was let go: $(cat "$scratch/wait.err")"
[ "$(wc -l <"$scratch/wait.err")" -eq 1 ] || fail "the wait did not say so in one line: $(cat "$scratch/wait.err")"
grep -qE '^Waiting for the package lock, held by process [0-9]+ \(python3\): another install is running' "$scratch/wait.err" ||
  fail "the wait's line: $(cat "$scratch/wait.err")"

# No lock held: no line, no wait.
wait_for_package_lock 2>"$scratch/free.err" || fail "the wait failed with no lock held"
[ ! -s "$scratch/free.err" ] || fail "a line with no lock held: $(cat "$scratch/free.err")"

# A lock that stays: given up after the timeout, with the holder named.
hold_with_flock "$scratch/lock-frontend"
until_held
PACKAGE_LOCK_TIMEOUT=1 wait_for_package_lock 2>"$scratch/stuck.err" && fail "the wait for a lock that stays succeeded"
grep -qE '^The package lock is still held by process [0-9]+ \(flock\) after 1 s' "$scratch/stuck.err" ||
  fail "the line after the timeout: $(cat "$scratch/stuck.err")"
release

[ "$failures" -eq 0 ] || { echo "$failures failed checks" >&2; exit 1; }
echo "package lock: all checks passed"
