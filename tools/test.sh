#!/usr/bin/env bash
# The one command that installs, builds and runs every test:  bash tools/test.sh [CTEST ARGS...]
# BUILD_DIR chooses the build folder (default build/test).
set -euo pipefail
started=$SECONDS
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build/test}
cache_root=$(bash "$repo/tools/setup.sh" | tail -1)
mkdir -p "$build"

cmake -S "$repo" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DCMAKE_C_FLAGS_RELEASE=-O1 \
  -DGAME_TEST_BUILD=ON -DGAME_CACHE_ROOT="$cache_root" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
# Keep going past a broken file so the tests that did build still run; the run fails anyway.
build_status=0
set_up=$SECONDS
cmake --build "$build" -j"$(nproc)" -- -k 0 || build_status=$?
built=$SECONDS

source "$repo/tools/wine-session.sh" "$build"
trap game_wine_session_end EXIT
status=0
# One Wine process per test source runs that source's cases (see cmake/tests.cmake); one of them is
# stopped after 15 minutes. The whole command stops after GAME_TEST_MINUTES (default 85) from its
# start, set-up and build included, so that it ends with ctest's report inside CI's 90 minutes
# instead of being cut off without one. A failed test runs once more: under heavy load Wine now and
# then fails to start a program at all (no output, a tenth of a second); a real fault fails both
# runs.
left=$(( ${GAME_TEST_MINUTES:-85} * 60 - (SECONDS - started) ))
[ $left -lt 60 ] && left=60
echo "test.sh: set-up took $(( set_up - started )) s, the build $(( built - set_up )) s; the test run may take $(( left / 60 )) min" >&2
timeout --kill-after=30 $left ctest --test-dir "$build" -j"$(nproc)" --output-on-failure \
  --repeat until-pass:2 --no-tests=error "$@" </dev/null || status=$?
[ $status -eq 124 ] && echo "test.sh: the test run was stopped at the time limit" >&2
[ $build_status -ne 0 ] && echo "test.sh: the build failed (see above); the run fails" >&2 && status=1
exit $status
