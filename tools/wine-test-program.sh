#!/usr/bin/env bash
# Runs a test program under 64-bit Wine for ctest: tools/wine-test-program.sh PROGRAM.exe [ARGS...]
# A listing of a program's tests (--gtest_list_tests) is tried up to three times: under heavy load
# Wine now and then fails to start a program at all (no output, exit code 1). Test runs themselves
# go straight to Wine; ctest repeats a failed test once.
wine=/usr/lib/wine/wine64
listing=0
for argument in "$@"; do [ "$argument" = --gtest_list_tests ] && listing=1; done
[ $listing -eq 1 ] || exec "$wine" "$@"
status=1
for attempt in 1 2 3; do
  output=$("$wine" "$@") && status=0 || status=$?
  if [ $status -eq 0 ] && [ -n "$output" ]; then
    printf '%s\n' "$output"
    exit 0
  fi
  echo "wine-test-program: listing the tests of $1 failed (attempt $attempt, exit code $status)" >&2
  sleep 1
done
printf '%s\n' "$output"
exit $(( status == 0 ? 1 : status ))
