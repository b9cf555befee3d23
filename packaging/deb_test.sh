#!/usr/bin/env bash
# Packs the build into a .deb (as tools/package.sh does, from this build) and
# checks what it holds and what it declares it needs on Debian 12.
#   packaging/deb_test.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: deb_test.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "deb_test: FAIL: $*" >&2; failures=$((failures + 1)); }

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "deb_test: cpack failed" >&2
  exit 1
fi
debs=("$work"/*.deb)
[ -f "${debs[0]}" ] || { echo "deb_test: no .deb made" >&2; exit 1; }
deb=${debs[0]}

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/snake-console ./usr/bin/snake-sim ./usr/bin/snake-robot-view ./usr/bin/snake-gait-lab \
         ./usr/share/applications/snake-console.desktop \
         ./usr/share/icons/hicolor/scalable/apps/snake-console.svg \
         ./usr/share/man/man1/snake-console.1.gz ./usr/share/man/man1/snake-sim.1.gz \
         ./usr/share/man/man1/snake-robot-view.1.gz ./usr/share/man/man1/snake-gait-lab.1.gz \
         ./usr/share/doc/snake-console/copyright ./usr/share/doc/snake-console/README.md; do
  grep -qxF "$f" <<<"$files" || fail "$f is not in the package"
done
grep -q '^\./usr/local/' <<<"$files" && fail "files under /usr/local: the package must install into /usr"

depends=$(dpkg-deb -f "$deb" Depends)
for need in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins fonts-liberation2; do
  grep -Eq "(^|, )${need//+/\\+}( |,|$)" <<<"$depends" || fail "Depends lacks $need: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = snake-console ] || fail "the package is not called snake-console"

if [ "$failures" -gt 0 ]; then
  echo "deb_test: $failures checks failed" >&2
  exit 1
fi
echo "deb_test: $(basename "$deb") holds the programs, menu entry, icon, manual pages and licence; Depends: $depends"
