#!/usr/bin/env bash
# Installs what is missing, builds the three programs (not the tests), and
# starts the console. With no options it runs against the built-in simulated
# controller.
set -euo pipefail
cd "$(dirname "$0")"
tools/build.sh snake-console snake-sim snake-robot-view >&2
if [ $# -eq 0 ]; then
  set -- --simulate
fi
exec build/bin/snake-console "$@"
