#!/usr/bin/env bash
# Checks that a build's test programs still hold every test case of tests/test_cases.txt (every
# case the programs held when the list was last made by tools/list-test-cases.sh): a case that
# went missing is named and the check fails. Cases added since are fine. Usage: tools/check-test-cases.sh BUILD_DIR
# A case renamed or removed on purpose is changed in tests/test_cases.txt in the same commit.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: tools/check-test-cases.sh BUILD_DIR}
kept="$repo/tests/test_cases.txt"
listed=$(mktemp)
trap 'rm -f "$listed"' EXIT
status=0
bash "$repo/tools/list-test-cases.sh" "$build" >"$listed" || status=1
missing=$(LC_ALL=C comm -23 <(LC_ALL=C sort -u "$kept") "$listed")
echo "check-test-cases: $(wc -l <"$listed") cases listed, $(grep -c . "$kept") kept in tests/test_cases.txt"
if [ -n "$missing" ]; then
  echo "check-test-cases: $(printf '%s\n' "$missing" | wc -l) kept cases are missing from the test programs:"
  printf '%s\n' "$missing"
  status=1
fi
exit $status
