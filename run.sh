#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console.
# With no options it runs against the built-in simulated controller.
set -euo pipefail
cd "$(dirname "$0")"
tools/build.sh >&2
if [ $# -eq 0 ]; then
  if [ -x build/src/ui/snake-console ]; then
    exec build/src/ui/snake-console --simulate
  fi
  exec build/src/sim/snake-sim
fi
if [ -x build/src/ui/snake-console ]; then
  exec build/src/ui/snake-console "$@"
fi
exec build/src/sim/snake-sim "$@"
