#!/usr/bin/env bash
# Sets up, builds Game.exe and runs it under Wine on the bundled sample game:
#   bash tools/play.sh
# Uses the machine's DISPLAY when there is one, else a private Xvfb.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build/play}
cache_root=$(bash "$repo/tools/setup.sh" | tail -1)
mkdir -p "$build"
cmake -S "$repo" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DGAME_CACHE_ROOT="$cache_root" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target Game
[ -n "${DISPLAY:-}" ] && export GAME_KEEP_DISPLAY=1
source "$repo/tools/wine-session.sh" "$build"
trap game_wine_session_end EXIT
cd "$build"
"$GAME_WINE" "$build/Game.exe" "$@"
