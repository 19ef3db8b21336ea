#!/usr/bin/env bash
# Lists every GoogleTest case of a build's test programs, one "FOLDER Suite.Case" a line, sorted
# (FOLDER as under tests/, e.g. engine/map): tools/list-test-cases.sh BUILD_DIR
# Runs each program the build makes (tests/test_programs.txt, written by CMake) once with
# --gtest_list_tests under Wine, as many at a time as there are cores: inside a Wine session
# (tools/test.sh, ctest) it uses that one; otherwise it starts its own for the build folder.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tools/list-test-cases.sh BUILD_DIR}" && pwd)
[ -f "$build/tests/test_programs.txt" ] || { echo "list-test-cases: $build/tests/test_programs.txt is missing (configure the build first)" >&2; exit 1; }
listings=$(mktemp -d)
own_session=0
if [ -z "${WINEPREFIX:-}" ]; then
  source "$repo/tools/wine-session.sh" "$build" 2>/dev/null
  own_session=1
fi
end() {
  rm -rf "$listings"
  [ $own_session -eq 0 ] || game_wine_session_end
}
trap end EXIT
wine=${GAME_WINE:-/usr/lib/wine/wine64}

# A listing that Wine fails to start (no output) is tried again, as in tools/wine-test-program.sh.
list_program() {
  local output attempt
  for attempt in 1 2 3; do
    output=$("$wine" "$1" --gtest_list_tests </dev/null 2>/dev/null) || true
    [ -n "$output" ] && { printf '%s\n' "$output"; return 0; }
    sleep 1
  done
  echo "list-test-cases: no listing from $1" >&2
  return 1
}

# The cases of one program, into a file of its own under $listings.
list_cases() {
  local program=$1 folder listing
  folder=$(dirname "${program#"$build/tests/"}")
  listing=$(list_program "$program") || return 1
  # gtest prints "Suite." (maybe followed by "  # TypeParam = ...") and then "  Case" lines.
  printf '%s\n' "$listing" | tr -d '\r' | awk -v folder="$folder" '
    /^[^ ]/ { suite = $1; next }
    /^  [^ ]/ { print folder " " suite $1 }' >"$listings/${program//\//_}"
}
export -f list_program list_cases
export build wine listings

status=0
sort "$build/tests/test_programs.txt" | xargs -d '\n' -P "$(nproc)" -I{} bash -c 'list_cases "$1"' _ {} || status=1
find "$listings" -type f -exec cat {} + | LC_ALL=C sort -u
exit $status
