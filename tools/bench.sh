#!/usr/bin/env bash
# Builds and runs the benchmarks under Wine (not part of CI):  bash tools/bench.sh [FILTER]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build/bench}
cache_root=$(bash "$repo/tools/setup.sh" --bench | tail -1)
mkdir -p "$build"
cmake -S "$repo" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DGAME_BUILD_BENCH=ON -DGAME_CACHE_ROOT="$cache_root" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)"
source "$repo/tools/wine-session.sh" "$build"
trap game_wine_session_end EXIT
filter=${1:-}
find "$build/bench" -name '*_bench.exe' | sort | while read -r program; do
  if [ -z "$filter" ] || [[ "$program" == *"$filter"* ]]; then
    echo "== $(basename "$program")"
    "$GAME_WINE" "$program" --benchmark_min_time=0.2 </dev/null
  fi
done
