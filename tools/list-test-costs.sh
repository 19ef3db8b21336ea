#!/usr/bin/env bash
# Prints the measured run time of each ctest test of a build, "NAME SECONDS" a line, longest first,
# from ctest's own records of its last runs (Testing/Temporary/CTestCostData.txt), for
# tests/test_costs.txt:  bash tools/list-test-costs.sh BUILD_DIR >tests/test_costs.txt
# Only tests the build still defines are listed. tools/test.sh's further Wine sessions keep their
# records in BUILD_DIR/serial-session-N; a test timed there is listed with that time.
set -euo pipefail
build=${1:?usage: tools/list-test-costs.sh BUILD_DIR}
record="$build/Testing/Temporary/CTestCostData.txt"
[ -f "$record" ] || { echo "list-test-costs: $record is missing (run the tests first)" >&2; exit 1; }
records=("$record")
for serial_record in "$build"/serial-session-*/Testing/Temporary/CTestCostData.txt; do
  [ -f "$serial_record" ] && records+=("$serial_record")
done
awk 'FILENAME == "-" { defined[$0] = 1; next }
     /^---/ { nextfile }
     NF == 3 && ($1 in defined) { cost[$1] = $3 }
     END { for (name in cost) printf "%s %d\n", name, cost[name] + 0.5 }' \
  - "${records[@]}" < <(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p') | sort -k2,2nr -k1,1
