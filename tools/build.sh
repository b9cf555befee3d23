#!/usr/bin/env bash
# Configures once and builds incrementally in build/: the targets named as
# arguments, or everything without.
#   tools/build.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-deps.sh
# A compiler cache, where there is one, makes a second clone build quickly:
# paths below the clone's root are hashed relative to it.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD"
fi
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja
if [ $# -gt 0 ]; then
  cmake --build build --target "$@"
else
  cmake --build build
fi
