#!/usr/bin/env bash
# Runs one Windows program of a build under Wine: tools/wine-run.sh PROGRAM.exe [ARGS...]
# The build folder is found from the program's path (the folder holding CMakeCache.txt).
set -euo pipefail
program=$(readlink -f "$1"); shift
build=$(dirname "$program")
while [ ! -f "$build/CMakeCache.txt" ] && [ "$build" != / ]; do build=$(dirname "$build"); done
[ -f "$build/CMakeCache.txt" ] || { echo "wine-run: $program is not inside a build folder" >&2; exit 2; }
source "$(dirname "$0")/wine-env.sh" "$build"
[ -f "$WINEPREFIX/.game-ready" ] || { echo "wine-run: no Wine prefix yet; run tools/test.sh once for this build" >&2; exit 2; }
exec "$GAME_WINE" "$program" "$@"
