#!/usr/bin/env bash
# Installs Debian packages, but only those that are missing: with no
# arguments, the ones the build, the tests and the console use; otherwise the
# ones named (tools/package.sh and tools/fuzz.sh need a few more).
# libxkbcommon-dev: Qt's CMake package looks for it along with Qt GUI and
# says "Could NOT find XKB" on every configure without it. The tests run on
# Qt's offscreen platform and need no X server.
# libsdl2-dev: the gamepad, through SDL2's game-controller API only.
# libmujoco-dev: the physics twin of the simulated snake.
# libnlopt-cxx-dev: the gait lab's search for the best gait.
set -euo pipefail
packages=(g++ cmake ninja-build qt6-base-dev qt6-serialport-dev libgtest-dev libsdl2-dev libxkbcommon-dev libmujoco-dev libnlopt-cxx-dev fonts-liberation2)
[ $# -gt 0 ] && packages=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
