#!/usr/bin/env bash
# Builds snake-console, snake-sim, snake-robot-view and snake-gait-lab in Release in
# build-package/ and packs them into a Debian package there; prints its path.
#   sudo apt-get install ./build-package/snake-console_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-deps.sh >&2

# The package's library dependencies are read off the programs with
# dpkg-shlibdeps (dpkg-dev), which CPack runs on the files that file(1) finds
# to be programs.
tools/ensure-deps.sh dpkg-dev file >&2

build="build-package"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >&2
[ -f "$build/CPackConfig.cmake" ] || {
  echo "package.sh: $build/CPackConfig.cmake is missing: the top-level CMakeLists.txt must add_subdirectory(packaging)" >&2
  exit 1
}
cmake --build "$build" --target snake-console snake-sim snake-robot-view snake-gait-lab >&2

# Only this run's package is left, so the path printed is the one just made.
rm -f "$build"/*.deb
(cd "$build" && cpack --config CPackConfig.cmake -G DEB) >&2
debs=("$build"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: expected one .deb in $build, found: ${debs[*]}" >&2
  exit 1
fi
deb=$(realpath "${debs[0]}")

# The package must declare what the programs need to start on Debian 12.
depends=$(dpkg-deb -f "$deb" Depends)
for need in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins fonts-liberation2; do
  if ! grep -Eq "(^|, )$(printf '%s' "$need" | sed 's/[+.]/\\&/g')( |,|$)" <<<"$depends"; then
    echo "package.sh: $deb does not depend on $need; Depends: $depends" >&2
    exit 1
  fi
done

echo "$deb"
