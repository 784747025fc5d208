# Shared by the scripts: the Debian packages the project needs and how to get them.
# shellcheck shell=bash

# What building and running the tool needs; the allocation tracer of
# tessivo-watch --where adds libbpf with bpftool (the skeleton), clang (the
# BPF object) and libdw (the symbols); without them it is left out.
RUN_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-tools-dev qt6-l10n-tools libx11-dev libxres-dev libxtst-dev
              fonts-wqy-microhei xdg-utils man-db libbpf-dev bpftool clang libdw-dev libelf-dev)
# What making the Debian package needs: dpkg-shlibdeps and dpkg-buildflags,
# and file, with which CPack finds the programs to read.
PACKAGE_PACKAGES=("${RUN_PACKAGES[@]}" dpkg-dev file)
# What the test suite needs on top: GoogleTest, a virtual X server with xauth,
# a window manager and X clients to pick, the tools that drive the pointer
# and read the clipboard, and the Prometheus server and node exporter that the metrics tests start on
# loopback ports of their own (their packages may also start system services
# on the default ports; the tests never use those), the checkers of the
# install and the package, and jemalloc, which a target of the allocation
# trace preloads, and Python, with which the documentation's links and the
# wait for the package lock are checked.
TEST_PACKAGES=("${PACKAGE_PACKAGES[@]}" libgtest-dev xvfb xauth x11-utils x11-apps xdotool xclip
               openbox clang libclang-rt-14-dev prometheus prometheus-node-exporter
               lintian desktop-file-utils appstream man-db libjemalloc2 python3)
# What the benchmarks compare against.
BENCH_PACKAGES=("${TEST_PACKAGES[@]}" libbenchmark-dev python3-psutil imagemagick prometheus-process-exporter sysstat)

# The Windows build from this machine: the MinGW-w64 cross compiler, Wine to
# run what it makes, GoogleTest's source to build for it, Xvfb for windows,
# the X libraries that Wine's X11 driver loads when a program makes a window
# (recommended by Wine's packages, so not installed with them here), a CJK
# font and Wine's own fonts for the window's Chinese texts, a window manager
# with the tools that drive and look at the window from outside, and the
# locales' sources, from which a test compiles the English and Chinese
# locales that Wine takes its interface language from.
CROSS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix wine64 wine googletest xvfb xauth
                libxext6 libxrender1 libxrandr2 libxinerama1 libxi6 libxcursor1 libxcomposite1
                libxfixes3 fonts-wqy-microhei fonts-wine openbox xdotool x11-utils x11-apps xclip
                locales)

# Chinese text in a Wine prefix: the dialog faces (Tahoma, MS Shell Dlg, ...)
# link to WenQuanYi Micro Hei for the characters they lack, and the Chinese
# faces are replaced by it. Run after wineboot, with WINE and WINEPREFIX set.
# The file is UTF-16, as regedit reads it; Wine's unix file names stay as
# they are (running Wine under a zh_CN locale would do the same for the
# texts, but breaks Chinese file names where that locale is not generated).
wine_cjk_fonts() {
  local reg
  reg=$(mktemp --suffix=.reg)
  local multi
  multi=$(printf 'wqy-microhei.ttc,WenQuanYi Micro Hei\0\0' | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 |
          tr -s ' \n' ',' | sed 's/^,//; s/,$//')
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink]\r\n'
    local face
    for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
      printf '"%s"=hex(7):%s\r\n' "$face" "$multi"
    done
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    for face in SimSun "Microsoft YaHei" "Microsoft YaHei UI"; do
      printf '"%s"="WenQuanYi Micro Hei"\r\n' "$face"
    done
  } | iconv -f UTF-8 -t UTF-16 > "$reg"
  "$WINE" regedit /S "$(winepath_of "$reg")" >/dev/null 2>&1
  local status=$?
  rm -f "$reg"
  return $status
}

# The Windows form of a path of this machine (Wine's Z: drive is /).
winepath_of() {
  printf 'Z:%s' "$(realpath "$1" | tr / '\\')"
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The lock files apt and dpkg hold while they change the system: an install
# started while another runs (a second checkout's scripts, unattended-upgrades)
# waits for them instead of failing.
PACKAGE_LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
               /var/cache/apt/archives/lock)
# How long to wait for another install, in seconds.
PACKAGE_LOCK_TIMEOUT=${PACKAGE_LOCK_TIMEOUT:-900}

# "process PID (NAME)" of a process that holds a lock on one of the named
# files, as the kernel lists it in /proc/locks (fcntl and flock locks alike);
# nothing when none is held. Readable without root.
package_lock_holder() {
  local file dev inode fields pid major minor place entry
  local wanted=()
  for file in "$@"; do
    [ -e "$file" ] || continue
    # Its device as the kernel writes it there (major:minor, in hex), and its inode.
    read -r dev inode < <(stat -L -c '%d %i' "$file")
    wanted+=("$(printf '%x:%x' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00)))) $inode")
  done
  [ ${#wanted[@]} -eq 0 ] && return 0
  while read -r -a fields; do
    # "1: POSIX  ADVISORY  WRITE 657 fe:00:10952738 0 EOF"; a waiter's line has "->" after the number.
    [ "${fields[1]}" = "->" ] && continue
    pid=${fields[4]}
    IFS=: read -r major minor inode <<<"${fields[5]}"
    place="$(printf '%x:%x' $((16#$major)) $((16#$minor))) $inode"
    for entry in "${wanted[@]}"; do
      [ "$place" = "$entry" ] || continue
      if [ "$pid" -gt 0 ] 2>/dev/null && [ -r "/proc/$pid/comm" ]; then
        # The name is the other program's: shown without control characters.
        printf 'process %s (%s)\n' "$pid" "$(tr -d '\n' <"/proc/$pid/comm" | tr -c '[:print:]' '?')"
      else
        echo "another process"
      fi
      return 0
    done
  done </proc/locks
}

# Waits until no process holds one of PACKAGE_LOCKS, saying so once when one
# does; fails after PACKAGE_LOCK_TIMEOUT seconds with the holder named.
wait_for_package_lock() {
  local holder waited=0
  while holder=$(package_lock_holder "${PACKAGE_LOCKS[@]}") && [ -n "$holder" ]; do
    if [ "$waited" -eq 0 ]; then
      echo "Waiting for the package lock, held by $holder: another install is running (up to ${PACKAGE_LOCK_TIMEOUT} s; Ctrl-C stops)" >&2
    elif [ "$waited" -ge "$PACKAGE_LOCK_TIMEOUT" ]; then
      echo "The package lock is still held by $holder after ${PACKAGE_LOCK_TIMEOUT} s: run this again once the other install is done" >&2
      return 1
    fi
    sleep 1
    waited=$((waited + 1))
  done
}

# apt-get as root, once no other install holds the package lock. apt waits for
# dpkg's lock itself, but not for its lists' lock (apt-get update), and another
# install may take a lock between the look and the call: such a lost race is
# waited out again rather than shown as apt's error.
apt_get() {
  local err status attempt
  err=$(mktemp)
  for attempt in 1 2 3 4 5; do
    wait_for_package_lock || { rm -f "$err"; return 1; }
    status=0
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$PACKAGE_LOCK_TIMEOUT" "$@" 2>"$err" ||
      status=$?
    if [ "$status" -ne 0 ] && [ "$attempt" -lt 5 ] &&
       grep -qE '^E: (Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock)' "$err"; then
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    return "$status"
  done
}

# Installs whichever of the named packages are missing; does nothing when all are there.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

# A private runtime folder, so that Qt does not complain about a missing one.
ensure_runtime_dir() {
  if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    chmod 700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
  fi
}

# Runs a command under a fresh Xvfb on a free display.
with_xvfb() {
  ensure_runtime_dir
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
}

# One line from ctest's JUnit reports (--output-junit): "tests: N passed, N
# failed, N skipped". Disabled tests count as skipped: neither ran.
summarize_tests() {
  awk '/<testsuite[ \t>]/ { inside = 1 }
       inside {
         rest = $0
         while (match(rest, /(tests|failures|skipped|disabled)="[0-9]+"/)) {
           split(substr(rest, RSTART, RLENGTH), pair, "=")
           gsub(/"/, "", pair[2])
           count[pair[1]] += pair[2]
           rest = substr(rest, RSTART + RLENGTH)
         }
       }
       inside && />/ { inside = 0 }
       END {
         skipped = count["skipped"] + count["disabled"]
         printf "tests: %d passed, %d failed, %d skipped\n",
                count["tests"] - count["failures"] - skipped, count["failures"], skipped
       }' "$@"
}
