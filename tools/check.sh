#!/usr/bin/env bash
# Builds some test programs and runs their tests under Wine, for work on one module:
#   bash tools/check.sh TEST_SOURCE... [-- CTEST ARGS...]
# A TEST_SOURCE is a test file (tests/engine/map/current_map_test.cpp or a *_test.py);
# each C++ one is built and all are run through ctest. JOBS sets the build's parallel jobs
# (default 4), BUILD_DIR the build folder (default build/test, shared with tools/test.sh),
# CHECK_FILTER_LENGTH the longest name filter given to one ctest run (default 8000 characters).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/tools/build-env.sh"
build=${BUILD_DIR:-$repo/build/test}
jobs=${JOBS:-4}
sources=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do sources+=("$1"); shift; done
[ "${1:-}" = -- ] && shift
[ ${#sources[@]} -gt 0 ] || { echo "usage: bash tools/check.sh TEST_SOURCE... [-- CTEST ARGS...]" >&2; exit 2; }

cache_root=$(bash "$repo/tools/setup.sh" | tail -1)
# The build's turn before configuring: a build relinks Game.exe and the test programs, which a run
# of tools/test.sh on the same folder may be running; the Wine session below goes on in this turn.
source "$repo/tools/session-lock.sh"
game_session_lock "$build/wineprefix"
mkdir -p "$build"
if [ ! -f "$build/build.ninja" ]; then
  # The flags of tools/test.sh (see there).
  cmake -S "$repo" -B "$build" -G Ninja -UCMAKE_CXX_FLAGS_RELEASE -UCMAKE_C_FLAGS_RELEASE \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DGAME_TEST_BUILD=ON -DGAME_CACHE_ROOT="$cache_root" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; exit 1; }
fi

# Program and ctest test of each source, as cmake/tests.cmake makes them: a source that a script
# runs by name ("name_test.exe") is a program of its own; the others of a folder share its program
# tests/FOLDER/FOLDER_tests.exe, and the ctest test FOLDER.NAME runs just that source's cases (with
# FOLDER.other_cases, which runs any case of the folder that no source's filter names).
targets=()
filters=()  # per source, the alternatives naming its ctest tests
declare -A named=()
for source in "${sources[@]}"; do
  relative=$(realpath --relative-to="$repo/tests" "$(realpath "$source")")
  folder=$(dirname "$relative")
  name=$(basename "$relative")
  prefix=${folder//\//_}
  case "$name" in
    *_test.cpp)
      name=${name%.cpp}
      filter="^${prefix}\\.${name}\$|^${prefix}\\.${name}\\..*\$"
      if grep -rqE "(^|[^A-Za-z0-9_])${name}\.exe" "$repo/tests" "$repo/tools" --include='*.py' --include='*.sh'; then
        targets+=("${prefix}_${name}")
      else
        targets+=("${prefix}_tests")
        [ -n "${named[$prefix]:-}" ] || filter="$filter|^${prefix}\\.other_cases\$"
        named[$prefix]=1
      fi ;;
    *_test.py)
      # A script drives Game.exe, the helpers and script-run programs: everything is built.
      targets+=(all)
      dotted=${relative%.py}
      filter="^py\\.${dotted//\//\\.}\$" ;;
    *) echo "check: $source is not a test source" >&2; exit 2 ;;
  esac
  filters+=("$filter")
done
# Re-run cmake so new test files are known (and a folder configured with other Release flags, or
# by a tools/test.sh --timeout run with another Python test bound, gets the usual ones), then build
# only what is asked.
cmake "$build" -UCMAKE_CXX_FLAGS_RELEASE -UCMAKE_C_FLAGS_RELEASE -UGAME_PYTHON_TEST_SECONDS \
  -DGAME_CACHE_ROOT="$cache_root" >/dev/null
[[ " ${targets[*]} " == *" all "* ]] && targets=(all)
[ ${#targets[@]} -gt 0 ] && cmake --build "$build" -j"$jobs" --target "${targets[@]}"

source "$repo/tools/wine-session.sh" "$build"
trap game_wine_session_end EXIT
# ctest's name filter is one expression: alternatives without groups (it allows only nine), and
# of limited size (a long one is "too big" and selects no test at all). So the sources' filters go
# to ctest in groups of at most FILTER_LENGTH characters, one run each; the command fails if any
# run does.
FILTER_LENGTH=${CHECK_FILTER_LENGTH:-8000}
groups=()
group=""
for filter in "${filters[@]}"; do
  if [ -n "$group" ] && [ $(( ${#group} + 1 + ${#filter} )) -gt "$FILTER_LENGTH" ]; then
    groups+=("$group")
    group=""
  fi
  group=${group:+$group|}$filter
done
groups+=("$group")
status=0
for index in "${!groups[@]}"; do
  [ ${#groups[@]} -gt 1 ] && echo "check: run $(( index + 1 )) of ${#groups[@]}" >&2
  ctest --test-dir "$build" -j"$jobs" --timeout 300 --output-on-failure --no-tests=error -R "${groups[$index]}" "$@" \
    </dev/null || status=$?
done
exit "$status"
