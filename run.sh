#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console.
# With no options it runs against the built-in simulated controller.
set -euo pipefail
cd "$(dirname "$0")"
tools/build.sh >&2
if [ $# -eq 0 ]; then
  set -- --simulate
fi
exec build/bin/snake-console "$@"
