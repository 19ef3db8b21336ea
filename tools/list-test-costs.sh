#!/usr/bin/env bash
# Prints the measured run time of each ctest test of a build, "NAME SECONDS" a line, longest first,
# from ctest's own record of its last runs (Testing/Temporary/CTestCostData.txt), for
# tests/test_costs.txt:  bash tools/list-test-costs.sh BUILD_DIR >tests/test_costs.txt
# Only tests the build still defines are listed.
set -euo pipefail
build=${1:?usage: tools/list-test-costs.sh BUILD_DIR}
record="$build/Testing/Temporary/CTestCostData.txt"
[ -f "$record" ] || { echo "list-test-costs: $record is missing (run the tests first)" >&2; exit 1; }
awk 'NR == FNR { defined[$0] = 1; next }
     /^---/ { exit }
     NF == 3 && ($1 in defined) { printf "%s %d\n", $1, $3 + 0.5 }' \
  <(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p') "$record" | sort -k2,2nr -k1,1
