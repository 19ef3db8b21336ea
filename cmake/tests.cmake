# Each tests/**/*_test.cpp is one GoogleTest program run under Wine; each tests/**/*_test.py
# runs with the host Python from the repository root.
set(GTEST_ROOT "${GAME_CACHE_ROOT}/gtest")
list(APPEND CMAKE_FIND_ROOT_PATH "${GTEST_ROOT}")
find_package(GTest REQUIRED CONFIG)
include(GoogleTest)

file(GLOB_RECURSE TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS tests/support/*.cpp)
# The sound outputs come compiled from sound_test_outputs (CMakeLists.txt), which the benchmarks share.
list(FILTER TEST_SUPPORT_SOURCES EXCLUDE REGEX "/tests/support/(sound_capture_output|wasapi_taps)\\.cpp$")
# The build's Release flags (-O3) are for the code under test and the benchmarks; the tests' own
# support code, stand-ins and helpers are compiled with -O1, as before, and the test programs
# without optimisation (below): optimising them gains the tests nothing and costs compile time.
set(GAME_TEST_CODE_OPTIONS -O1)
add_library(test_support STATIC ${TEST_SUPPORT_SOURCES})
target_compile_options(test_support PRIVATE ${GAME_TEST_CODE_OPTIONS})
target_link_libraries(test_support PUBLIC engine media sound_test_outputs GTest::gtest)
# The outside libraries' own sample images, kept by tools/build-deps.sh: the image readers'
# test sets (tests/support/image_test_files.h reads it; Python tests get it from the environment).
set(GAME_TESTDATA_DIR "${GAME_CACHE_ROOT}/deps/testdata")
target_compile_definitions(test_support PUBLIC GAME_TESTDATA_DIR="${GAME_TESTDATA_DIR}")
# The model tests build real Bullet objects and release them through the model module.
foreach(dep IN ITEMS deps::vorbisenc deps::theoraenc deps::bullet)
  if(TARGET ${dep})
    target_link_libraries(test_support PUBLIC ${dep})
  endif()
endforeach()

# A stand-in of the outside MIDI player library, built under the library's own name into a
# folder of its own; tests load it from there (GAME_MIDI_DOUBLE_DIR), the player never sees it.
set(MIDI_DOUBLE_DIR "${CMAKE_BINARY_DIR}/tests/midi_double")
add_library(midi_player_double SHARED tests/doubles/midi_player_double.cpp)
target_compile_options(midi_player_double PRIVATE ${GAME_TEST_CODE_OPTIONS})
set_target_properties(midi_player_double PROPERTIES OUTPUT_NAME GuruGuruSMF4 PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY "${MIDI_DOUBLE_DIR}")
add_dependencies(test_support midi_player_double)
target_compile_definitions(test_support PUBLIC GAME_MIDI_DOUBLE_DIR="Z:${MIDI_DOUBLE_DIR}/")

# Stand-ins of the Cubism core library under its own name, each in a folder of its own: every
# entry, all but csmGetPartIds, and all but csmGetPartIds and csmGetDrawableIndices. Tests point
# the binding's path at them (GAME_LIVE2D_DOUBLE_DIR); they are never placed beside the program.
set(LIVE2D_DOUBLE_DIR "${CMAKE_BINARY_DIR}/tests/live2d_double")
foreach(variant IN ITEMS full lacks_part_ids lacks_two)
  add_library(live2d_core_${variant} SHARED tests/doubles/live2d_core_double.cpp)
  target_compile_options(live2d_core_${variant} PRIVATE ${GAME_TEST_CODE_OPTIONS})
  set_target_properties(live2d_core_${variant} PROPERTIES OUTPUT_NAME Live2DCubismCore PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY "${LIVE2D_DOUBLE_DIR}/${variant}"
    ARCHIVE_OUTPUT_DIRECTORY "${LIVE2D_DOUBLE_DIR}/${variant}")
  add_dependencies(test_support live2d_core_${variant})
endforeach()
target_compile_definitions(live2d_core_lacks_part_ids PRIVATE LIVE2D_DOUBLE_LACKS_PARTIDS)
target_compile_definitions(live2d_core_lacks_two PRIVATE LIVE2D_DOUBLE_LACKS_PARTIDS LIVE2D_DOUBLE_LACKS_INDICES)
target_compile_definitions(test_support PUBLIC GAME_LIVE2D_DOUBLE_DIR="Z:${LIVE2D_DOUBLE_DIR}/")

# The Wine environment (prefix, null sound device, GAME_SOURCE_DIR) comes from
# tools/wine-env.sh, which the test script sources before ctest.

include(cmake/test_markers.cmake)

# The test suites a test source defines, with their cases: "Suite.Case" for each
# TEST/TEST_F/TEST_P/TYPED_TEST/TYPED_TEST_P line.
function(game_test_cases source out)
  file(STRINGS "${source}" lines REGEX "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t]*[A-Za-z0-9_]+[ \t]*,[ \t]*[A-Za-z0-9_]+")
  set(cases)
  foreach(line IN LISTS lines)
    if(line MATCHES "(^|[^A-Za-z0-9_])(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t]*([A-Za-z0-9_]+)[ \t]*,[ \t]*([A-Za-z0-9_]+)")
      list(APPEND cases "${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")
    endif()
  endforeach()
  set(${out} ${cases} PARENT_SCOPE)
endfunction()

# The headers of tests/support/test_pch.h are compiled once, in this target, with the flags of the
# test programs, and every test program reuses the result (with GAME_PCH_LAUNCHER, set beside the
# benchmarks' in CMakeLists.txt).
add_library(test_pch OBJECT cmake/empty.cpp)
target_link_libraries(test_pch PRIVATE test_support)
target_compile_options(test_pch PRIVATE -O0)
target_precompile_headers(test_pch PRIVATE tests/support/test_pch.h)
game_pch_without_cache(test_pch)

# How many sources of a folder program are compiled together (see below): a larger batch costs
# less processor time in all, a smaller one keeps more cores busy and rebuilds less after an edit;
# 1 compiles each source alone. Measured on all the grouped folders: 242 processor-s at 8, 193 at
# 16, 178 at 32; one edited source then recompiles in about 20 s at 16.
set(GAME_TEST_UNITY_BATCH 16 CACHE STRING "Test sources of a folder program compiled as one unit")

# Every program's sources are compiled without optimisation: test code gains nothing from it and
# builds much faster; the libraries under test keep the build's own flags.
function(game_test_program target folder output_name)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE test_support)
  target_compile_options(${target} PRIVATE -O0)
  target_precompile_headers(${target} REUSE_FROM test_pch)
  if(GAME_PCH_LAUNCHER)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${GAME_PCH_LAUNCHER}")
  endif()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/${folder}" OUTPUT_NAME "${output_name}"
    CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tools/wine-test-program.sh")
  set_property(GLOBAL APPEND PROPERTY GAME_TEST_PROGRAMS "$<TARGET_FILE:${target}>")
  # A program that opens the program's own dialogs says so in a line "ctest: GAME_RESOURCES".
  foreach(source IN LISTS ARGN)
    file(STRINGS "${source}" resources_marker REGEX "ctest: GAME_RESOURCES")
    if(resources_marker)
      target_sources(${target} PRIVATE ${GAME_RESOURCE_SOURCES})
      break()
    endif()
  endforeach()
endfunction()

# The test programs a Python test or a tool runs by name (".../name_test.exe") keep a program of
# their own under that name; every other test source of a folder is linked into one program of the
# folder, tests/FOLDER/FOLDER_tests.exe (with "/" as "_"), which is built and linked once.
file(GLOB_RECURSE TEST_SCRIPTS CONFIGURE_DEPENDS tests/*.py tests/*.sh tools/*.py tools/*.sh)
set(NAMED_TEST_PROGRAMS)
foreach(script IN LISTS TEST_SCRIPTS)
  file(STRINGS "${script}" named REGEX "[A-Za-z0-9_]+_test\\.exe")
  foreach(line IN LISTS named)
    string(REGEX MATCHALL "[A-Za-z0-9_]+_test\\.exe" programs "${line}")
    list(APPEND NAMED_TEST_PROGRAMS ${programs})
  endforeach()
endforeach()

# Each program runs as one Wine process per test source: ctest test FOLDER.NAME runs the cases the
# source defines (a gtest filter kept in a flag file, so no listing of the program runs at build or
# test time), and FOLDER.other_cases runs whatever cases of the folder program no filter names, so
# a case the source scan misses still runs. gtest prints each failing case by name. A source whose
# cases must each start in a fresh process says so in a line "ctest: PROCESS_PER_CASE": it gets a
# ctest test FOLDER.NAME.Suite.Case for each case.
set(TEST_FLAG_DIR "${CMAKE_BINARY_DIR}/tests/filters")

# The gtest filter patterns of a case: plain and fixture cases, value-parameterised ones with and
# without a prefix, typed ones.
function(game_case_patterns suite test out)
  set(${out} "${suite}.${test}" "${suite}.${test}/*" "*/${suite}.${test}" "*/${suite}.${test}/*"
      "${suite}/*.${test}" "*/${suite}/*.${test}" PARENT_SCOPE)
endfunction()

# ctest test NAME runs TARGET with the gtest filter of PATTERNS ("-" first: all but those).
function(game_filtered_test name target negative patterns)
  string(REPLACE ";" ":" filter "${patterns}")
  if(NOT filter)
    set(filter "-*")  # no case found in the source: the other_cases test runs them
  elseif(negative)
    set(filter "-${filter}")
  endif()
  file(CONFIGURE OUTPUT "${TEST_FLAG_DIR}/${name}.flags" CONTENT "--gtest_filter=${filter}\n")
  add_test(NAME "${name}" COMMAND ${target} "--gtest_flagfile=Z:${TEST_FLAG_DIR}/${name}.flags")
  # The caller's crash_output when it has one (the tests of one source), else every crash line.
  if(NOT DEFINED crash_output)
    set(crash_output "${GAME_CRASH_OUTPUT}")
  endif()
  set_tests_properties("${name}" PROPERTIES TIMEOUT 900 FAIL_REGULAR_EXPRESSION "${crash_output}" ${ARGN})
endfunction()

# The tests of one source in TARGET; sets OUT to the patterns of the cases they run. SHARED lists
# the suites other sources of the program use too: those are filtered by case.
function(game_source_tests target prefix source shared out)
  get_filename_component(name "${source}" NAME_WE)
  game_test_cases("${source}" cases)
  game_test_properties("${source}" properties)
  game_crash_output("${source}" crash_output)
  file(STRINGS "${source}" per_case_marker REGEX "ctest: PROCESS_PER_CASE")
  set(patterns)
  foreach(case IN LISTS cases)
    string(REGEX REPLACE "\\..*" "" suite "${case}")
    string(REGEX REPLACE ".*\\." "" test "${case}")
    if(per_case_marker)
      game_case_patterns(${suite} ${test} case_patterns)
      game_filtered_test("${prefix}.${name}.${case}" ${target} FALSE "${case_patterns}" ${properties})
      list(APPEND patterns ${case_patterns})
    elseif(suite IN_LIST shared)
      game_case_patterns(${suite} ${test} case_patterns)
      list(APPEND patterns ${case_patterns})
    else()
      list(APPEND patterns "${suite}.*" "*/${suite}.*" "${suite}/*" "*/${suite}/*")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  if(NOT per_case_marker)
    game_filtered_test("${prefix}.${name}" ${target} FALSE "${patterns}" ${properties})
  endif()
  set(${out} ${patterns} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE TEST_SOURCES CONFIGURE_DEPENDS tests/*_test.cpp)
set(TEST_FOLDERS)
foreach(source IN LISTS TEST_SOURCES)
  file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}/tests" "${source}")
  get_filename_component(folder "${relative}" DIRECTORY)
  get_filename_component(name "${relative}" NAME_WE)
  string(REPLACE "/" "_" prefix "${folder}")
  if("${name}.exe" IN_LIST NAMED_TEST_PROGRAMS)
    game_test_program(${prefix}_${name} "${folder}" "${name}" "${source}")
    file(STRINGS "${source}" per_case_marker REGEX "ctest: PROCESS_PER_CASE")
    # A program whose cases only work on what its script hands it says so in a line
    # "ctest: RUN_BY_SCRIPT": it gets no ctest test of its own, whose run would check nothing.
    file(STRINGS "${source}" script_marker REGEX "ctest: RUN_BY_SCRIPT")
    if(script_marker)
      # The script's test runs it.
    elseif(per_case_marker)
      game_source_tests(${prefix}_${name} ${prefix} "${source}" "" patterns)
      game_filtered_test("${prefix}.${name}.other_cases" ${prefix}_${name} TRUE "${patterns}")
    else()
      game_test_properties("${source}" properties)
      game_crash_output("${source}" source_crash_output)
      add_test(NAME "${prefix}.${name}" COMMAND ${prefix}_${name})
      set_tests_properties("${prefix}.${name}" PROPERTIES TIMEOUT 900 FAIL_REGULAR_EXPRESSION "${source_crash_output}"
                                                          ${properties})
    endif()
  else()
    list(APPEND TEST_FOLDERS "${folder}")
    list(APPEND TEST_FOLDER_SOURCES_${prefix} "${source}")
  endif()
endforeach()
list(REMOVE_DUPLICATES TEST_FOLDERS)

foreach(folder IN LISTS TEST_FOLDERS)
  string(REPLACE "/" "_" prefix "${folder}")
  set(target ${prefix}_tests)
  set(sources ${TEST_FOLDER_SOURCES_${prefix}})
  game_test_program(${target} "${folder}" "${target}" ${sources})
  # The folder's sources are compiled GAME_TEST_UNITY_BATCH at a time as one translation unit, which
  # loads the precompiled header and emits the shared GoogleTest and standard template code once.
  if(GAME_TEST_UNITY_BATCH GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${GAME_TEST_UNITY_BATCH})
  endif()
  # A suite that more than one source of the folder uses (a shared fixture) is filtered by case.
  set(all_suites)
  set(shared_suites)
  foreach(source IN LISTS sources)
    game_test_cases("${source}" cases)
    set(suites)
    foreach(case IN LISTS cases)
      string(REGEX REPLACE "\\..*" "" suite "${case}")
      list(APPEND suites "${suite}")
    endforeach()
    list(REMOVE_DUPLICATES suites)
    foreach(suite IN LISTS suites)
      if(suite IN_LIST all_suites)
        list(APPEND shared_suites "${suite}")
      endif()
    endforeach()
    list(APPEND all_suites ${suites})
  endforeach()
  set(all_patterns)
  foreach(source IN LISTS sources)
    game_source_tests(${target} ${prefix} "${source}" "${shared_suites}" patterns)
    list(APPEND all_patterns ${patterns})
  endforeach()
  game_filtered_test("${prefix}.other_cases" ${target} TRUE "${all_patterns}")
endforeach()

# The interpreter is chosen at the top of the build (Debian's own, which sees PIL and numpy).
# The seconds ctest gives a Python test without a "ctest: TIMEOUT" marker (tools/test.sh --timeout
# sets it): a game's longest wait (END_FRAMES of tests/support/wine_program.py, some 12 minutes of
# a loaded two-core machine at 10 frames a second) and its start fit inside it.
set(GAME_PYTHON_TEST_SECONDS 900 CACHE STRING "ctest's time-out of a Python test without a TIMEOUT marker")
file(GLOB_RECURSE PY_TEST_SOURCES CONFIGURE_DEPENDS tests/*_test.py)
foreach(source IN LISTS PY_TEST_SOURCES)
  file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}/tests" "${source}")
  string(REGEX REPLACE "\\.py$" "" name "${relative}")
  string(REPLACE "/" "." name "${name}")
  add_test(NAME "py.${name}" COMMAND "${Python3_EXECUTABLE}" "${source}" WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
  # The test's bound goes to ctest and, as GAME_TEST_SECONDS, to the test itself, whose line of its
  # programs' progress comes shortly before it (tests/support/wine_program.py).
  game_timeout("${source}" timeout_property)
  if(timeout_property)
    list(GET timeout_property 1 bound)
  else()
    set(bound ${GAME_PYTHON_TEST_SECONDS})
  endif()
  set_tests_properties("py.${name}" PROPERTIES
    ENVIRONMENT "PYTHONPATH=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1;GAME_BUILD_DIR=${CMAKE_BINARY_DIR};GAME_TESTDATA_DIR=${GAME_TESTDATA_DIR};GAME_TEST_SECONDS=${bound}"
    TIMEOUT ${bound})
  game_serial_properties("${source}" serial_properties)
  if(serial_properties)
    set_tests_properties("py.${name}" PROPERTIES ${serial_properties})
  endif()
  game_resource_lock("${source}" lock_property)
  if(lock_property)
    set_tests_properties("py.${name}" PROPERTIES ${lock_property})
  endif()
endforeach()

# The program that answers message boxes and closes windows for the whole-program tests, and the
# player those tests run: built with the program tests of the shell.
add_executable(window_helper tests/helpers/window_helper.cpp)
target_compile_options(window_helper PRIVATE ${GAME_TEST_CODE_OPTIONS})
set_target_properties(window_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/helpers")
target_link_options(window_helper PRIVATE -municode)
if(TARGET engine_shell_tests)
  add_dependencies(engine_shell_tests Game window_helper)
endif()
# The helper of the debug window's whole-program test runs beside the player.
if(TARGET engine_shell_debug_window_game_test)
  add_dependencies(engine_shell_debug_window_game_test Game)
endif()

# The test programs this build makes, one path a line: the case listing reads these, never a scan
# of the build folder, where programs of an older layout of the tests may still lie.
get_property(game_test_programs GLOBAL PROPERTY GAME_TEST_PROGRAMS)
string(REPLACE ";" "\n" game_test_programs "${game_test_programs}")
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/tests/test_programs.txt" CONTENT "${game_test_programs}\n")

# tests/test_cases.txt lists every case of the test programs, no more and no fewer (see the script).
add_test(NAME harness.kept_test_cases COMMAND bash "${CMAKE_SOURCE_DIR}/tools/check-test-cases.sh" "${CMAKE_BINARY_DIR}")
set_tests_properties(harness.kept_test_cases PROPERTIES TIMEOUT 900)

# Every other test carries the label main_session: tools/test.sh chooses each session's tests by
# label, so that a label the user asks for or leaves out (-L, -LE) narrows both runs alike.
get_property(game_all_tests DIRECTORY PROPERTY TESTS)
foreach(test IN LISTS game_all_tests)
  get_test_property("${test}" LABELS labels)
  if(NOT labels)
    set_tests_properties("${test}" PROPERTIES LABELS main_session)
  endif()
endforeach()

# ctest starts the longest tests first, so that none of them is left running alone at the end: the
# run time of each test as measured, kept in tests/test_costs.txt (bash tools/list-test-costs.sh
# BUILD_DIR writes it from a build's last run); a test that is not in the file starts after those
# that are.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/test_costs.txt")
file(STRINGS "${CMAKE_SOURCE_DIR}/tests/test_costs.txt" test_costs REGEX "^[^ ]+ [0-9]+$")
foreach(line IN LISTS test_costs)
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 1 cost)
  if(TEST "${name}")
    set_tests_properties("${name}" PROPERTIES COST ${cost})
  endif()
endforeach()

# The tests of the second session are shared between GAME_SERIAL_SESSIONS sessions (tools/test.sh
# chooses how many by the machine's cores, sets it here and runs each beside the others): longest
# first, each to the session with the least run time so far, as the costs above give it. A test
# holds the label serial_session_N of its session besides serial_session.
set(GAME_SERIAL_SESSIONS 2 CACHE STRING "The Wine sessions that share the tests run one at a time")
set(serial_tests)
foreach(test IN LISTS game_all_tests)
  get_test_property("${test}" LABELS labels)
  if("serial_session" IN_LIST labels)
    get_test_property("${test}" COST cost)
    if(NOT cost)
      set(cost 0)
    endif()
    list(APPEND serial_tests "${cost} ${test}")
  endif()
endforeach()
list(SORT serial_tests COMPARE NATURAL ORDER DESCENDING)
foreach(session RANGE 1 ${GAME_SERIAL_SESSIONS})
  set(serial_load_${session} 0)
endforeach()
foreach(entry IN LISTS serial_tests)
  string(REGEX REPLACE "^([0-9]+) (.*)$" "\\1;\\2" fields "${entry}")
  list(GET fields 0 cost)
  list(GET fields 1 test)
  set(lightest 1)
  foreach(session RANGE 1 ${GAME_SERIAL_SESSIONS})
    if(serial_load_${session} LESS serial_load_${lightest})
      set(lightest ${session})
    endif()
  endforeach()
  math(EXPR serial_load_${lightest} "${serial_load_${lightest}} + ${cost}")
  get_test_property("${test}" LABELS labels)
  set_tests_properties("${test}" PROPERTIES LABELS "${labels};serial_session_${lightest}")
endforeach()
