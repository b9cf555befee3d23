#!/usr/bin/env bash
# Configures once and builds incrementally in build/: the targets named as
# arguments, or everything without.
#   tools/build.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-deps.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja
if [ $# -gt 0 ]; then
  cmake --build build --target "$@"
else
  cmake --build build
fi
