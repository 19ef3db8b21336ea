#!/usr/bin/env bash
# The one command that installs, builds and runs every test:  bash tools/test.sh [CTEST ARGS...]
# BUILD_DIR chooses the build folder (default build/test).
set -euo pipefail
started=$SECONDS
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/tools/build-env.sh"
build=${BUILD_DIR:-$repo/build/test}
cache_root=$(bash "$repo/tools/setup.sh" | tail -1)
# The build folder's turn (see tools/session-lock.sh), held from the build to the end of the run.
source "$repo/tools/session-lock.sh"
game_session_lock "$build/wineprefix"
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

# The tests that need a Wine session to themselves (label serial_session: they type with xdotool,
# read the whole screen or change a session-wide setting) run one at a time in further sessions,
# each with its own display, prefix and server, at the same time as the others run in the first.
source "$repo/tools/wine-session.sh" "$build"
serial_pids=()
end_sessions() {
  local pid
  for pid in "${serial_pids[@]}"; do
    [ -n "$pid" ] || continue
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  game_wine_session_end
}
trap end_sessions EXIT
# One Wine process per test source runs that source's cases (see cmake/tests.cmake); one of them is
# stopped after 15 minutes. The whole command stops after GAME_TEST_MINUTES (default 85) from its
# start, set-up and build included, so that it ends with ctest's report inside CI's 90 minutes
# instead of being cut off without one. A failed test runs once more: under heavy load Wine now and
# then fails to start a program at all (no output, a tenth of a second); a real fault fails both
# runs.
deadline=$(( started + ${GAME_TEST_MINUTES:-85} * 60 ))
time_left() { local left=$(( deadline - SECONDS )); echo $(( left < 60 ? 60 : left )); }
echo "test.sh: set-up took $(( set_up - started )) s, the build $(( built - set_up )) s; the test run may take $(( $(time_left) / 60 )) min" >&2
# The arguments given to this command narrow both runs; a run they leave without a test is not
# started (if both are left without one, the first runs and reports that).
count_tests() { { ctest --test-dir "$build" -N "$@" </dev/null 2>/dev/null || true; } | sed -n 's/^Total Tests: *//p'; }
main_count=$(count_tests -L '^main_session$' "$@")
serial_count=$(count_tests -L '^serial_session$' "$@")
run_tests() {
  timeout --kill-after=30 "$(time_left)" ctest --output-on-failure --repeat until-pass:2 --no-tests=error "$@" </dev/null
}

# The tests of a run's report (ctest's output) that failed and then passed their repeat, one a line
# in the order of their first failure. The repeat is for a fault of the machine; a crash of the
# player that passes its repeat is still a crash, so each of these is named at the end.
passed_on_second_try() {
  [ -f "$1" ] || return 0
  awk 'match($0, /^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: [^ ]+/) {
         name = substr($0, RSTART, RLENGTH)
         sub(/.*: /, "", name)
         if ($0 ~ / Passed +[0-9.]+ sec/) {
           if ((name in failed) && !(name in told)) { told[name] = 1; print name }
         } else {
           failed[name] = 1
         }
       }' "$1"
}
tell_flaky() {
  local names
  names=$(passed_on_second_try "$2")
  [ -n "$names" ] || return 0
  echo "test.sh: these tests of the $1 failed and passed only on their second try (their first run is in its report above):" >&2
  printf '%s\n' "$names" | sed 's/^/  passed on the second try: /' >&2
}

# The tests that failed in a run, named once more at the end, where both runs' reports are above.
forget_failed() { rm -f "$1/Testing/Temporary/LastTestsFailed.log"; }
tell_failed() {
  local record="$2/Testing/Temporary/LastTestsFailed.log"
  echo "test.sh: the run in the $1 failed (status $3); see its report above" >&2
  [ -f "$record" ] && sed 's/^[0-9]*:/  failed: /' "$record" >&2
  return 0
}

# The tests of the second session are shared between two sessions where the machine has six cores
# or more (each runs one test at a time; cmake/tests.cmake gives each test the label of its session
# by the run times kept in tests/test_costs.txt), else they all run in one. Each session's ctest
# keeps its records (the run times that order the next run, the failed tests) in a folder of its
# own: two ctest processes would overwrite each other's in the build's.
serial_sessions=1
[ "$(nproc)" -ge 6 ] && serial_sessions=2
serial_dirs=()
if [ "${serial_count:-0}" -gt 0 ]; then
  for session in $(seq "$serial_sessions"); do
    label='^serial_session$'
    [ "$serial_sessions" -gt 1 ] && label="^serial_session_${session}\$"
    [ "$(count_tests -L "$label" "$@")" -gt 0 ] || continue
    serial_dir="$build/serial-session-$session"
    mkdir -p "$serial_dir"
    printf 'subdirs("%s")\n' "$build" >"$serial_dir/CTestTestfile.cmake"
    rm -f "$serial_dir/ready"
    forget_failed "$serial_dir"
    (
      source "$repo/tools/wine-session.sh" "$build" "wineprefix-serial$session"
      trap game_wine_session_end EXIT
      : >"$serial_dir/ready"
      run_tests --test-dir "$serial_dir" -j1 -L "$label" "$@" &
      run=$!
      trap 'kill -TERM $run 2>/dev/null || true; wait $run; exit 143' TERM
      wait $run
    ) >"$serial_dir/output.log" 2>&1 &
    serial_pids+=($!)
    serial_dirs+=("$serial_dir")
    # Each further prefix is copied from the first before any test changes it.
    while [ ! -e "$serial_dir/ready" ] && kill -0 "$!" 2>/dev/null; do sleep 0.1; done
  done
  echo "test.sh: $serial_count tests run one at a time in ${#serial_dirs[@]} Wine session(s) of their own; their reports follow the others' (${serial_dirs[*]/%//output.log})" >&2
fi
main_status=0
# The first session's report goes to the terminal and into a file, where its flaky tests are found.
main_report="$build/main-session-output.log"
rm -f "$main_report"
if [ "${main_count:-0}" -gt 0 ] || [ "${serial_count:-0}" -eq 0 ]; then
  forget_failed "$build"
  run_tests --test-dir "$build" -j"$(nproc)" -L '^main_session$' "$@" | tee "$main_report" || main_status=$?
fi
serial_status=0
for index in "${!serial_pids[@]}"; do
  status=0
  wait "${serial_pids[$index]}" || status=$?
  serial_pids[$index]=
  echo
  echo "test.sh: the tests of Wine session $(( index + 2 )), one at a time:"
  cat "${serial_dirs[$index]}/output.log"
  [ $status -eq 124 ] && echo "test.sh: the run in Wine session $(( index + 2 )) was stopped at the time limit" >&2
  [ $status -ne 0 ] && tell_failed "Wine session $(( index + 2 ))" "${serial_dirs[$index]}" $status
  [ $serial_status -ne 0 ] || serial_status=$status
done
[ $main_status -eq 124 ] && echo "test.sh: the run in the first session was stopped at the time limit" >&2
[ $main_status -ne 0 ] && tell_failed "first session" "$build" $main_status
tell_flaky "first session" "$main_report"
for index in "${!serial_dirs[@]}"; do
  tell_flaky "Wine session $(( index + 2 ))" "${serial_dirs[$index]}/output.log"
done
status=$(( main_status != 0 ? main_status : serial_status ))
[ $build_status -ne 0 ] && echo "test.sh: the build failed (see above); the run fails" >&2 && status=1
exit $status
