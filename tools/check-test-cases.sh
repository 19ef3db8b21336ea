#!/usr/bin/env bash
# Checks that tests/test_cases.txt is the list of a build's test cases, made by
# tools/list-test-cases.sh: a kept case that is no longer in a test program, or a case in a program
# that the list does not hold, is named and the check fails. So a case cannot disappear unnoticed,
# and the list stays whole. Usage: tools/check-test-cases.sh BUILD_DIR (every test program built).
# A commit that adds, renames or removes cases brings the list up to date (the command is printed).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: tools/check-test-cases.sh BUILD_DIR}
kept="$repo/tests/test_cases.txt"
listed=$(mktemp)
trap 'rm -f "$listed"' EXIT
status=0
bash "$repo/tools/list-test-cases.sh" "$build" >"$listed" || status=1
sorted_kept() { LC_ALL=C sort -u "$kept"; }
missing=$(LC_ALL=C comm -23 <(sorted_kept) "$listed")
unlisted=$(LC_ALL=C comm -13 <(sorted_kept) "$listed")
echo "check-test-cases: $(wc -l <"$listed") cases listed, $(grep -c . "$kept") kept in tests/test_cases.txt"
if [ -n "$missing" ]; then
  echo "check-test-cases: $(printf '%s\n' "$missing" | wc -l) kept cases are missing from the test programs:"
  printf '%s\n' "$missing"
  status=1
fi
if [ -n "$unlisted" ]; then
  echo "check-test-cases: $(printf '%s\n' "$unlisted" | wc -l) cases of the test programs are not in tests/test_cases.txt:"
  printf '%s\n' "$unlisted"
  status=1
fi
if [ -n "$missing$unlisted" ]; then
  echo "check-test-cases: where the change is meant, bring the list up to date (every test program built, as"
  echo "tools/test.sh builds them) with this command from the repository root, and commit it with the change:"
  echo "  bash tools/list-test-cases.sh $(realpath --relative-to="$repo" "$build") > tests/test_cases.txt"
fi
exit $status
