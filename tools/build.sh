#!/usr/bin/env bash
# Configures once and builds incrementally in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-deps.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja
cmake --build build
