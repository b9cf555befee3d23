#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks what a user would get:
# the programs, the desktop entry and its icon, the manual pages, the
# licence and the guide; that the installed programs start and tell their
# version; and that each manual page's OPTIONS section names every long
# option the program's --help prints.
#
#   packaging/install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
build=$1
source=$2
[ -f "$build/CMakeCache.txt" ] || { echo "install_test: $build is not a CMake build folder" >&2; exit 2; }
[ -f "$source/packaging/CMakeLists.txt" ] || { echo "install_test: $source has no packaging/ folder" >&2; exit 2; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/snake-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
# The programs' Qt side runs without a display and keeps its files here.
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$prefix/.runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

checks=0
failures=0
pass() { checks=$((checks + 1)); }
fail() {
  checks=$((checks + 1))
  failures=$((failures + 1))
  echo "install_test: FAIL: $*" >&2
}

if ! install_log=$(cmake --install "$build" --prefix "$prefix" 2>&1); then
  echo "$install_log" >&2
  echo "install_test: FAIL: cmake --install $build --prefix $prefix failed" >&2
  exit 1
fi

programs=(snake-console snake-sim snake-robot-view snake-gait-lab)

# Files in place.
for p in "${programs[@]}"; do
  if [ -f "$prefix/bin/$p" ] && [ -x "$prefix/bin/$p" ]; then pass; else fail "bin/$p is missing or not executable"; fi
done
desktop=$prefix/share/applications/snake-console.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/snake-console.svg
doc=$prefix/share/doc/snake-console
for f in "$desktop" "$icon" "$doc/LICENSE" "$doc/README.md"; do
  if [ -s "$f" ]; then pass; else fail "${f#"$prefix"/} is missing or empty"; fi
done
for f in LICENSE README.md examples/robots/pitch-yaw.json; do
  if [ -f "$doc/$f" ] && cmp -s "$source/$f" "$doc/$f"; then pass; else fail "share/doc/snake-console/$f differs from $source/$f"; fi
done
if [ -f "$doc/copyright" ] && cmp -s "$source/LICENSE" "$doc/copyright"; then pass
else fail "share/doc/snake-console/copyright is missing or differs from $source/LICENSE"; fi

# The desktop entry starts an installed program and names the installed icon.
desktop_key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
if [ -f "$desktop" ]; then
  exec_line=$(desktop_key Exec)
  exec_program=${exec_line%% *}
  if [ -n "$exec_program" ] && [ -x "$prefix/bin/$exec_program" ]; then pass
  else fail "the desktop entry's Exec '$exec_line' is no installed program"; fi
  icon_name=$(desktop_key Icon)
  if [ -n "$icon_name" ] && [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon_name.svg" ]; then pass
  else fail "the desktop entry's Icon '$icon_name' is no installed icon"; fi
  if grep -qx 'Type=Application' "$desktop" && grep -qx 'Terminal=false' "$desktop" && grep -q '^Name=.' "$desktop"; then pass
  else fail "the desktop entry lacks Type=Application, Terminal=false or a Name"; fi
  if command -v desktop-file-validate > /dev/null; then
    if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then pass
    else fail "desktop-file-validate: $out"; fi
  fi
fi
if [ -f "$icon" ]; then
  if grep -q '<svg' "$icon" && grep -q 'viewBox=' "$icon"; then pass
  else fail "the icon is no scalable SVG (no <svg> with a viewBox)"; fi
  if command -v xmllint > /dev/null; then
    if out=$(xmllint --noout "$icon" 2>&1); then pass; else fail "the icon is not well-formed XML: $out"; fi
  fi
fi

# Manual pages: installed (gzipped or plain), and the same text as the source.
man_text() {  # prints the installed page for program $1, or fails
  local page=$prefix/share/man/man1/$1.1
  if [ -f "$page.gz" ]; then gzip -dc "$page.gz"
  elif [ -f "$page" ]; then cat "$page"
  else return 1
  fi
}
for p in "${programs[@]}"; do
  if ! text=$(man_text "$p"); then
    fail "share/man/man1/$p.1.gz (or $p.1) is missing"
    continue
  fi
  if [ "$text" == "$(cat "$source/packaging/man/$p.1")" ]; then pass
  else fail "the installed manual page of $p differs from packaging/man/$p.1"; fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    if grep -Eq "^\.SH \"?$section\"?\$" <<<"$text"; then pass; else fail "the manual page of $p has no $section section"; fi
  done
  if grep -Eq "^\.TH \"?${p^^}\"? 1 " <<<"$text"; then pass
  else fail "the manual page of $p has no '.TH ${p^^} 1' header"; fi
done

# The installed programs start and tell their version: "<name> <version>",
# the version being the package's.
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake" 2>/dev/null)
[ -n "$version" ] || fail "no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake"
for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || continue
  out=$(timeout 20 "$prefix/bin/$p" --version 2>/dev/null)
  status=$?
  if [ $status -ne 0 ]; then fail "$p --version exited with $status"; continue; fi
  if [[ $out == "$p "* ]]; then pass; else fail "$p --version printed '$out', which does not start with '$p '"; fi
  if [ -n "$version" ]; then
    if [ "$out" == "$p $version" ]; then pass; else fail "$p --version printed '$out', not '$p $version'"; fi
  fi
done

# Every long option in --help has an entry of its own in the OPTIONS section
# of the page: it is named in a tag (the line after .TP or .TQ, or an .IP
# line), not merely mentioned in another option's text.
long_options() { grep -oE -- '--[a-z]([a-z0-9-]*[a-z0-9])?' | sort -u; }
option_tags() {  # the tags of the OPTIONS section of a roff page, escapes undone
  awk '/^\.SH/ { in_options = ($0 ~ /^\.SH "?OPTIONS"?$/); tag = 0; next }
       !in_options { next }
       tag { print; tag = 0; next }
       /^\.(TP|TQ)/ { tag = 1; next }
       /^\.IP / { print }' |
    sed -e 's/\\-/-/g' -e 's/\\%//g' -e 's/\\&//g' -e 's/\\f[BIRP]//g' -e 's/\\f(..//g'
}
for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || continue
  help=$(timeout 20 "$prefix/bin/$p" --help 2>/dev/null)
  status=$?
  if [ $status -ne 0 ]; then fail "$p --help exited with $status"; continue; fi
  help_options=$(long_options <<<"$help")
  if grep -qx -- --help <<<"$help_options" && grep -qx -- --version <<<"$help_options"; then pass
  else fail "$p --help does not name both --help and --version; is this its help text? '$help'"; fi
  text=$(man_text "$p") || continue
  page_options=$(option_tags <<<"$text" | long_options)
  [ -n "$page_options" ] || { fail "the OPTIONS section of $p's manual page has no entry for a long option"; continue; }
  for option in $help_options; do
    if grep -qx -- "$option" <<<"$page_options"; then pass
    else fail "$p --help lists $option, but its manual page's OPTIONS section has no entry for it"; fi
  done
done

if [ $failures -ne 0 ]; then
  echo "install_test: $failures of $checks checks failed"
  exit 1
fi
echo "install_test: all $checks checks passed"
