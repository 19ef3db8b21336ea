#!/usr/bin/env bash
# The one command that installs, builds and runs every test:  bash tools/test.sh [CTEST ARGS...]
# BUILD_DIR chooses the build folder (default build/test). Among the arguments, "--timeout N" is
# the bound of each Python test without a "ctest: TIMEOUT" marker (default: cmake/tests.cmake's
# GAME_PYTHON_TEST_SECONDS): cmake hands it to ctest and to the test, whose line of its programs'
# progress comes shortly before it (ctest's own --timeout would move no test: each has its bound
# set). A run without it puts the default back in a folder an earlier run gave another.
set -euo pipefail
python_test_seconds=
ctest_arguments=()
while [ $# -gt 0 ]; do
  case "$1" in
    --timeout) [ $# -ge 2 ] || { echo "test.sh: --timeout wants seconds" >&2; exit 2; }
               python_test_seconds=$2; shift 2 ;;
    --timeout=*) python_test_seconds=${1#--timeout=}; shift ;;
    *) ctest_arguments+=("$1"); shift ;;
  esac
done
if [ -z "$python_test_seconds" ]; then
  python_test_bound=-UGAME_PYTHON_TEST_SECONDS
elif [[ "$python_test_seconds" =~ ^[1-9][0-9]*$ ]]; then
  python_test_bound=-DGAME_PYTHON_TEST_SECONDS=$python_test_seconds
else
  echo "test.sh: --timeout wants seconds, not '$python_test_seconds'" >&2; exit 2
fi
set -- ${ctest_arguments[@]+"${ctest_arguments[@]}"}
started=$SECONDS
# The processor time the cores this run may use have spent (user, nice, system, interrupts, in
# hundredths of a second), read at each phase's end: on cores that run nothing else it is the run's
# own, Wine's server and the displays included, which the shell's own accounting of its children
# misses; work on the machine's other cores (a run held to two cores with taskset) is not counted.
run_cores=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
busy_time() {
  awk -v cores="$run_cores" '
    BEGIN { count = split(cores, ranges, ","); for (i = 1; i <= count; i++) { n = split(ranges[i], ends, "-");
              for (c = ends[1]; c <= (n > 1 ? ends[2] : ends[1]); c++) allowed["cpu" c] = 1 } }
    $1 in allowed { total += $2 + $3 + $4 + $7 + $8 } END { print total }' /proc/stat
}
processor_minutes() { awk -v ticks="$1" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", ticks / hz / 60 }'; }
busy_started=$(busy_time)
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/tools/build-env.sh"
build=${BUILD_DIR:-$repo/build/test}
# The tests that need a Wine session to themselves are shared between two sessions where the machine
# has six cores or more and three where it has eight or more (each runs one test at a time;
# cmake/tests.cmake gives each test the label of its session by the run times kept in
# tests/test_costs.txt), else they all run in one. On eight quiet cores with two, the first session
# ended at 444 s and the longer of the two others at 566 s, the machine a tenth busy between: the
# three share the same 984 s at about 330 s each. Each session's ctest keeps its records (the run
# times that order the next run, the failed tests) in a folder of its own: two ctest processes would
# overwrite each other's in the build's.
# Where it has fewer than six, the first session runs one test more than the machine has cores: its
# tests spend part of their time waiting on Wine, the display and the games' frames, and on two
# cores, with one test to a core, the tests' phase left a fifth of the processor time unused and
# lasted as long as the first session (measured side by side on two cores of a loaded machine:
# 1,890 s with two tests at a time, 1,634 s with three, the same processor time; two serial sessions
# instead slowed the first session further).
serial_sessions=1
main_jobs=$(( $(nproc) + 1 ))
[ "$(nproc)" -ge 6 ] && serial_sessions=2 && main_jobs=$(nproc)
[ "$(nproc)" -ge 8 ] && serial_sessions=3
cache_root=$(bash "$repo/tools/setup.sh" | tail -1)
# The build folder's turn (see tools/session-lock.sh), held from the build to the end of the run.
source "$repo/tools/session-lock.sh"
game_session_lock "$build/wineprefix"
mkdir -p "$build"
# A full disk fails the build or the run midway with a line about space among thousands; say so first.
free_mb=$(df -Pm "$build" | awk 'NR == 2 { print $4 }')
[ "${free_mb:-0}" -ge 8192 ] \
  || echo "test.sh: only ${free_mb:-?} MB are free where $build lies; a first build and test run fill about 6 GB" >&2

# The Release build of tools/play.sh and tools/bench.sh, with CMake's own Release flags (-O3), so
# that a change only an optimised build warns about fails here too; the test programs' own code
# is compiled with less (cmake/tests.cmake). -U drops the flags an older configuration of the folder
# kept in its cache, which then come back as the build type's own.
cmake -S "$repo" -B "$build" -G Ninja -UCMAKE_CXX_FLAGS_RELEASE -UCMAKE_C_FLAGS_RELEASE \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DGAME_TEST_BUILD=ON -DGAME_CACHE_ROOT="$cache_root" -DGAME_SERIAL_SESSIONS="$serial_sessions" \
  "$python_test_bound" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
# Keep going past a broken file so the tests that did build still run; the run fails anyway.
build_status=0
set_up=$SECONDS
busy_set_up=$(busy_time)
cmake --build "$build" -j"$(nproc)" -- -k 0 || build_status=$?
built=$SECONDS
busy_built=$(busy_time)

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
# then fails to start a program at all (no output, a tenth of a second); what its first try shows
# decides whether a repeat that passes lets the run pass (see tell_tries below).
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

# What the first try of each test that passed only on its repeat shows (tools/test_tries.py): a
# fault of the machine (a program that never started, a display or Wine session that did not come
# up, a fault wholly inside Wine) is what the repeat is for, and the test is named at the end; a
# crash in the project's code fails the run, though its repeat passed, and so does a hang. A check
# that failed once without a crash, or a test that was slow (its programs still went on at its
# time-out), is named as a test to mend. A repeat that a test made itself for a fault of
# the machine is named too.
tell_tries() {
  local session=$1 report=$2 log=$3/Testing/Temporary/LastTest.log name kind why failed=0
  [ -f "$report" ] || return 0
  while IFS=$'\t' read -r name kind why; do
    case "$kind" in
      machine) echo "test.sh: $name (the $session) passed on its second try; its first met a fault of the machine: $why" >&2 ;;
      named) echo "test.sh: $name (the $session) repeated a step itself for a fault of the machine: $why" >&2 ;;
      slow) echo "test.sh: $name (the $session) passed on its second try; its first reached its time-out while its programs still went on, slow on a loaded machine, not hung: $why" >&2 ;;
      failure) echo "test.sh: $name (the $session) is flaky: its first try failed without a crash ($why) and its second passed; the first try is in the report above" >&2 ;;
      *)
        echo "test.sh: $name (the $session) passed only on its second try, but its first shows a $kind: $why; the run fails (the first try is in the report above)" >&2
        failed=1 ;;
    esac
  done < <(/usr/bin/python3 "$repo/tools/test_tries.py" "$report" "$log" "$build")
  return $failed
}

# The tests that failed in a run, named once more at the end, where both runs' reports are above.
forget_failed() { rm -f "$1/Testing/Temporary/LastTestsFailed.log"; }
tell_failed() {
  local record="$2/Testing/Temporary/LastTestsFailed.log"
  echo "test.sh: the run in the $1 failed (status $3); see its report above" >&2
  [ -f "$record" ] && sed 's/^[0-9]*:/  failed: /' "$record" >&2
  return 0
}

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
  run_tests --test-dir "$build" -j"$main_jobs" -L '^main_session$' "$@" | tee "$main_report" || main_status=$?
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
tries_status=0
tell_tries "first session" "$main_report" "$build" || tries_status=1
for index in "${!serial_dirs[@]}"; do
  tell_tries "Wine session $(( index + 2 ))" "${serial_dirs[$index]}/output.log" "${serial_dirs[$index]}" || tries_status=1
done
status=$(( main_status != 0 ? main_status : serial_status ))
[ $status -eq 0 ] && [ $tries_status -ne 0 ] && status=1
[ $build_status -ne 0 ] && echo "test.sh: the build failed (see above); the run fails" >&2 && status=1
busy_ended=$(busy_time)
echo "test.sh: wall time set-up $(( set_up - started )) s, build $(( built - set_up )) s, tests $(( SECONDS - built )) s;" \
  "the machine's processor-minutes set-up $(processor_minutes $(( busy_set_up - busy_started )))," \
  "build $(processor_minutes $(( busy_built - busy_set_up ))), tests $(processor_minutes $(( busy_ended - busy_built )))" \
  "on $(nproc) cores ($run_cores)" >&2
exit $status
