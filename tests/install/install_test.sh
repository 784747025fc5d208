#!/usr/bin/env bash
# The install and the Debian package, checked from outside with the real tools.
#   install_test.sh tree    SOURCE BUILD  cmake --install into a temporary prefix, file by file;
#                                         desktop-file-validate, appstreamcli, man -l;
#                                         --help and --version with no display
#   install_test.sh window  SOURCE BUILD  the installed window started with --pid on a child:
#                                         it watches at once and logs into the data folder
#                                         (needs a display: skipped with 77 without one)
#   install_test.sh package SOURCE BUILD  the .deb: control fields and file list (dpkg-deb),
#                                         lintian, apt install and purge
# Every check runs and says what failed; the status tells whether any did.
set -uo pipefail
section=$1
source_dir=$(cd "$2" && pwd)
build_dir=$(cd "$3" && pwd)
app_id=io.github.tessivo.Tessivo
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
# The programs this build installs (written when the build was configured).
read -r -a programs < "$build_dir/dist/programs.txt"

scratch=$(mktemp -d)
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...: the command must succeed
  local what=$1
  shift
  "$@" || fail "$what"
}

# Every file the install puts under a prefix, relative to it, sorted.
# `doc_files` differs between a plain install and the package.
expected_files() {
  local doc_files=$1
  {
    for program in "${programs[@]}"; do
      echo "bin/$program"
      echo "share/man/man1/$program.1.gz"
    done
    echo "share/applications/$app_id.desktop"
    echo "share/metainfo/$app_id.metainfo.xml"
    echo "share/icons/hicolor/scalable/apps/$app_id.svg"
    for size in 16 22 24 32 48 64 128 256; do
      echo "share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    done
    for file in $doc_files; do
      echo "share/doc/tessivo/$file"
    done
    # The README's pages and their pictures, as the source tree has them.
    (cd "$source_dir" && find docs -maxdepth 1 -type f \( -name '*.md' -o -name '*.png' \)) |
      sed 's|^|share/doc/tessivo/|'
  } | LC_ALL=C sort
}

# Width and height of a PNG, from its header.
png_size() {
  local hex
  hex=$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')
  echo "$((16#${hex:0:8}))x$((16#${hex:8:8}))"
}

# A man page renders without a complaint from groff and carries its name.
check_man_page() {
  local page=$1 program=$2 out err
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man.err") ||
    fail "man -l $page failed"
  err=$(cat "$scratch/man.err")
  [ -z "$err" ] || fail "man -l $page complained: $err"
  grep -q "^NAME" <<<"$out" || fail "$page has no NAME section"
  grep -Eq "^ *$program +- " <<<"$out" || fail "$page does not name $program"
  grep -q "^SYNOPSIS" <<<"$out" || fail "$page has no SYNOPSIS section"
  grep -q "tessivo $version" <<<"$out" || fail "$page does not carry version $version"
}

# --help and --version answer with status 0 and no display, nothing on stderr.
check_no_display_answers() {
  local program=$1 out
  for option in --help --version; do
    if ! out=$(env -i PATH=/usr/bin:/bin HOME="$scratch" "$program" "$option" 2>"$scratch/err"); then
      fail "$program $option failed without a display"
    fi
    [ -s "$scratch/err" ] && fail "$program $option wrote to stderr: $(cat "$scratch/err")"
    case $option in
      --help) grep -q "^Usage: $(basename "$program")" <<<"$out" || fail "$program --help: $out" ;;
      --version) [ "$out" = "$(basename "$program") $version" ] || fail "$program --version: $out" ;;
    esac
  done
  env -i PATH=/usr/bin:/bin "$program" --no-such-option >/dev/null 2>"$scratch/err" &&
    fail "$program accepted an unknown option"
  [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "$program: an unknown option is not one line: $(cat "$scratch/err")"
}

section_tree() {
  local prefix=$scratch/prefix
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null || fail "cmake --install"
  expected_files "LICENSE README.md" >"$scratch/expected"
  (cd "$prefix" && find . -type f -printf '%P\n' | LC_ALL=C sort) >"$scratch/actual"
  diff -u "$scratch/expected" "$scratch/actual" >&2 || fail "installed files differ from the list"
  [ -z "$(cd "$prefix" && find . ! -type f ! -type d)" ] || fail "links or other entries installed"

  for program in "${programs[@]}"; do
    [ "$(stat -c %a "$prefix/bin/$program")" = 755 ] || fail "bin/$program is not 755"
    check_man_page "$prefix/share/man/man1/$program.1.gz" "$program"
    gzip -t "$prefix/share/man/man1/$program.1.gz" || fail "$program.1.gz is no gzip file"
    check_no_display_answers "$prefix/bin/$program"
  done
  while IFS= read -r file; do
    case $file in bin/*) continue ;; esac
    [ "$(stat -c %a "$prefix/$file")" = 644 ] || fail "$file is not 644"
  done <"$scratch/expected"

  # Copies of the sources, byte for byte.
  local dist=$source_dir/dist
  cmp -s "$dist/$app_id.desktop" "$prefix/share/applications/$app_id.desktop" || fail "desktop entry differs"
  cmp -s "$dist/$app_id.metainfo.xml" "$prefix/share/metainfo/$app_id.metainfo.xml" || fail "metainfo differs"
  cmp -s "$source_dir/README.md" "$prefix/share/doc/tessivo/README.md" || fail "README differs"
  for page in "$source_dir"/docs/*.md "$source_dir"/docs/*.png; do
    cmp -s "$page" "$prefix/share/doc/tessivo/docs/$(basename "$page")" || fail "docs/$(basename "$page") differs"
  done
  cmp -s "$source_dir/LICENSE" "$prefix/share/doc/tessivo/LICENSE" || fail "LICENSE differs"
  for icon in "$prefix"/share/icons/hicolor/*/apps/*; do
    cmp -s "$dist/icons/hicolor/${icon#"$prefix"/share/icons/hicolor/}" "$icon" || fail "$icon differs"
  done
  # Each PNG has the size its folder names.
  for icon in "$prefix"/share/icons/hicolor/*x*/apps/$app_id.png; do
    local folder
    folder=$(basename "$(dirname "$(dirname "$icon")")")
    [ "$(png_size "$icon")" = "$folder" ] || fail "$icon is $(png_size "$icon"), not $folder"
  done
  grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg" || fail "the SVG icon is no SVG"

  # The installed watcher, run as whoever runs the suite (root in CI), logs
  # into the data folder and never beside itself.
  if [ -x "$prefix/bin/tessivo-watch" ]; then
    sleep 60 &
    local child=$!
    XDG_DATA_HOME=$scratch/data "$prefix/bin/tessivo-watch" -q -i 50 -d 1 "$child" >/dev/null 2>"$scratch/watch.err" ||
      fail "installed tessivo-watch: $(cat "$scratch/watch.err")"
    kill "$child"
    wait "$child" 2>/dev/null
    [ -n "$(find "$scratch/data/tessivo/内存CPU监控记录" -name "*-ID$child.txt" 2>/dev/null)" ] ||
      fail "installed tessivo-watch did not log into the data folder: $(cat "$scratch/watch.err")"
    [ ! -e "$prefix/bin/内存CPU监控记录" ] || fail "installed tessivo-watch wrote beside itself"
  fi

  # The desktop's own checkers, on what was installed.
  check "desktop-file-validate" desktop-file-validate "$prefix/share/applications/$app_id.desktop"
  check "appstreamcli validate" appstreamcli validate --no-net --pedantic \
    "$prefix/share/metainfo/$app_id.metainfo.xml" >/dev/null
  local entry=$prefix/share/applications/$app_id.desktop
  grep -qx "Exec=tessivo" "$entry" || fail "the entry does not start tessivo"
  grep -qx "Icon=$app_id" "$entry" || fail "the entry's icon is not $app_id"
  grep -qx "Terminal=false" "$entry" || fail "the entry runs in a terminal"
  grep -qx "Categories=System;Monitor;" "$entry" || fail "the entry's categories"
}

section_window() {
  if [ -z "${DISPLAY:-}" ]; then
    echo "skipped: no display to open the window on"
    exit 77
  fi
  local prefix=$scratch/prefix data=$scratch/data
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null || fail "cmake --install"
  sleep 600 &
  local child=$!
  XDG_DATA_HOME=$data "$prefix/bin/tessivo" --pid "$child" --interval 50 >"$scratch/out" 2>&1 &
  local window=$!
  local folder="$data/tessivo/内存CPU监控记录" log=""
  for _ in $(seq 200); do  # only a limit for a broken build: up to 20 s
    log=$(find "$folder" -name "*-ID$child.txt" 2>/dev/null | head -n 1)
    if [ -n "$log" ] && [ "$(LC_ALL=C grep -c $'^\xc4\xda\xb4\xe6:' "$log")" -ge 3 ]; then
      break
    fi
    sleep 0.1
  done
  kill "$window" "$child" 2>/dev/null || true
  wait "$window" "$child" 2>/dev/null || true
  [ -n "$log" ] || fail "no log of the child in $folder: $(cat "$scratch/out")"
  # "内存:" in GBK begins each record: the initial one and readings after it.
  [ -n "$log" ] && [ "$(LC_ALL=C grep -c $'^\xc4\xda\xb4\xe6:' "$log")" -ge 3 ] ||
    fail "the window did not keep watching: $(cat "$log" 2>/dev/null | iconv -f GBK -t UTF-8)"
  [ ! -e "$prefix/bin/内存CPU监控记录" ] || fail "the installed window wrote beside itself"
}

section_package() {
  local deb
  deb=$("$source_dir/scripts/package" "$build_dir" | tail -n 1)
  [ -f "$deb" ] || fail "no package made: $deb"
  local arch
  arch=$(dpkg --print-architecture)
  [ "$(basename "$deb")" = "tessivo_${version}-1_${arch}.deb" ] || fail "package name $(basename "$deb")"

  # Control fields.
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = tessivo ] || fail "Package: $(field Package)"
  [ "$(field Version)" = "$version-1" ] || fail "Version: $(field Version)"
  [ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
  [ "$(field Section)" = utils ] || fail "Section: $(field Section)"
  [ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
  grep -Eq '^[^<>]+ <[^@ ]+@[^@ ]+\.[a-z]+>$' <<<"$(field Maintainer)" || fail "Maintainer: $(field Maintainer)"
  [ "$(field Description | head -n 1)" = "watch one process for memory growth and CPU load" ] ||
    fail "Description: $(field Description | head -n 1)"
  [ "$(field Description | wc -l)" -gt 3 ] || fail "no long description"
  # Depends comes from the programs' libraries: the C library, the C++ library
  # and Qt's widgets for the window, each with a lowest version.
  local depends
  depends=$(field Depends)
  for library in libc6 libstdc++6 libqt6widgets6 libqt6core6; do
    [[ ", $depends" == *", $library (>= "* ]] || fail "Depends lacks $library: $depends"
  done
  [[ ", $depends" == *", fonts-wqy-microhei | fonts-noto-cjk"* ]] || fail "Depends lacks a CJK font: $depends"

  # The file list: the install under /usr, with Debian's copyright and
  # changelog in place of the licence file.
  expected_files "README.md changelog.Debian.gz copyright" | sed 's|^|usr/|' >"$scratch/expected"
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./||; /[^/]$/p' | LC_ALL=C sort >"$scratch/actual"
  diff -u "$scratch/expected" "$scratch/actual" >&2 || fail "package files differ from the list"
  dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' ||
    fail "files not owned by root"

  # lintian: no errors; the warnings left are the ones docs/install.md explains.
  lintian --no-tag-display-limit "$deb" >"$scratch/lintian" 2>&1 || true
  grep -E '^E: ' "$scratch/lintian" >&2 && fail "lintian reports errors"
  grep -E '^W: ' "$scratch/lintian" | grep -v 'initial-upload-closes-no-bugs' >&2 &&
    fail "lintian reports a warning docs/install.md does not explain"

  # apt install, use, purge. Serialised, in case two suites run at once.
  if dpkg-query -W -f='${Status}' tessivo 2>/dev/null | grep -q "install ok installed"; then
    echo "skipping apt install: a tessivo package is installed on this machine already"
    return
  fi
  exec 9>/tmp/tessivo-package-test.lock
  flock 9
  {
    apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq --no-install-recommends)
    "${apt[@]}" install "$deb" >"$scratch/apt" 2>&1 || fail "apt install: $(cat "$scratch/apt")"
    for program in "${programs[@]}"; do
      [ "$(env -i PATH=/usr/bin:/bin "/usr/bin/$program" --version)" = "$program $version" ] ||
        fail "installed $program --version"
      [ "$(man -w "$program")" = "/usr/share/man/man1/$program.1.gz" ] || fail "man -w $program"
    done
    "${apt[@]}" purge tessivo >"$scratch/apt" 2>&1 || fail "apt purge: $(cat "$scratch/apt")"
    dpkg-query -W tessivo >/dev/null 2>&1 && fail "tessivo still known to dpkg after the purge"
    while IFS= read -r file; do
      [ ! -e "/$file" ] || fail "/$file left after the purge"
    done <"$scratch/expected"
    [ ! -e /usr/share/doc/tessivo ] || fail "/usr/share/doc/tessivo left after the purge"
  }
  exec 9>&-
}

"section_$section"
if [ "$failures" -gt 0 ]; then
  echo "$section: $failures failed checks" >&2
  exit 1
fi
echo "$section: all checks passed"
