#!/usr/bin/env bash
# Builds and runs the benchmarks under Wine:  bash tools/bench.sh [FILTER]
# FILTER keeps the programs whose path holds it. JOBS sets the build's parallel jobs (default: one a
# core), BUILD_DIR the build folder (default build/bench); GAME_BENCH_SHORTEST=1 runs each benchmark
# once, as the tests do. A program that fails or reports an error does not stop the others; the
# command then names them and fails.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/tools/build-env.sh"
build=${BUILD_DIR:-$repo/build/bench}
cache_root=$(bash "$repo/tools/setup.sh" | tail -1)
# The build folder's turn before the build, as tools/play.sh takes it: the build relinks the
# programs another run on this folder may be running.
source "$repo/tools/session-lock.sh"
game_session_lock "$build/wineprefix"
mkdir -p "$build"
cmake -S "$repo" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DGAME_BUILD_BENCH=ON -DGAME_CACHE_ROOT="$cache_root" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"${JOBS:-$(nproc)}"
source "$repo/tools/wine-session.sh" "$build"
trap game_wine_session_end EXIT
filter=${1:-}
output=$(mktemp)
failed=()
while read -r program; do
  [ -z "$filter" ] || [[ "$program" == *"$filter"* ]] || continue
  echo "== $(basename "$program")"
  status=0
  "$GAME_WINE" "$program" --benchmark_min_time=0.2 </dev/null 2>&1 | tee "$output" || status=$?
  if [ $status -ne 0 ] || grep -q "ERROR OCCURRED" "$output"; then failed+=("$(basename "$program") (status $status)"); fi
done < <(find "$build/bench" -name '*_bench.exe' | sort)
rm -f "$output"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'bench: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
