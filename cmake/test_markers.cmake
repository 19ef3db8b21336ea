# The ctest properties a test or benchmark source asks for in its marker lines (cmake/tests.cmake,
# cmake/bench.cmake).
include_guard(GLOBAL)

# The property a marker line "ctest: KEYWORD value" gives (KEYWORD value), the value matching
# `pattern`; nothing when the source has no such line.
function(game_marker_property source keyword pattern out)
  file(STRINGS "${source}" marker REGEX "ctest: ${keyword} ${pattern}")
  set(property)
  if(marker)
    list(GET marker 0 line)
    string(REGEX REPLACE ".*ctest: ${keyword} (${pattern}).*" "\\1" value "${line}")
    set(property ${keyword} ${value})
  endif()
  set(${out} ${property} PARENT_SCOPE)
endfunction()

# Wine's lines of an unhandled fault (its own and its debugger's): a test program whose output holds
# one fails its test whatever its exit code. A fault on another thread as the program ends (a
# stream's worker thread, say) leaves the faulting thread waiting for the debugger while the main
# thread ends the program with its cases' result: exit code 0, every case passed.
set(GAME_CRASH_OUTPUT "wine: Unhandled " "Unhandled exception: ")

# The crash lines a source's tests fail on: none for a source whose cases make a program fault on
# purpose (a death test), which says so in a line "ctest: FAULTS_ON_PURPOSE".
function(game_crash_output source out)
  file(STRINGS "${source}" marker REGEX "ctest: FAULTS_ON_PURPOSE")
  if(marker)
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "${GAME_CRASH_OUTPUT}" PARENT_SCOPE)
  endif()
endfunction()

# The lock a test source names in a line "ctest: RESOURCE_LOCK name": programs that share something
# in the Wine session and must not run beside each other; tests holding one name run one at a time.
function(game_resource_lock source out)
  game_marker_property("${source}" RESOURCE_LOCK "[A-Za-z0-9_]+" property)
  set(${out} ${property} PARENT_SCOPE)
endfunction()

# The ctest properties a test source asks for in its marker lines: "ctest: RUN_SERIAL" for a
# source that types with xdotool or changes a session-wide setting (its tests then run alone, and
# carry the label serial_session: tools/test.sh runs them one at a time in a Wine session of their
# own beside the others), "ctest: RUN_SERIAL TIMED" for one that measures real time (it runs alone
# and stays with the others, whose run ctest holds while it runs), and "ctest: RESOURCE_LOCK name".
function(game_serial_properties source out)
  file(STRINGS "${source}" serial_marker REGEX "ctest: RUN_SERIAL")
  set(properties)
  if(serial_marker MATCHES "ctest: RUN_SERIAL TIMED")
    set(properties RUN_SERIAL TRUE)
  elseif(serial_marker)
    set(properties RUN_SERIAL TRUE LABELS serial_session)
  endif()
  set(${out} ${properties} PARENT_SCOPE)
endfunction()

# The time limit a test source asks for in a line "ctest: TIMEOUT seconds", for a test whose work
# takes longer than the usual limit on a slow machine (two cores).
function(game_timeout source out)
  game_marker_property("${source}" TIMEOUT "[0-9]+" property)
  set(${out} ${property} PARENT_SCOPE)
endfunction()

function(game_test_properties source out)
  game_serial_properties("${source}" properties)
  game_resource_lock("${source}" lock_property)
  game_timeout("${source}" timeout_property)
  set(${out} ${properties} ${lock_property} ${timeout_property} PARENT_SCOPE)
endfunction()
