# Each tests/**/*_test.cpp is one GoogleTest program run under Wine; each tests/**/*_test.py
# runs with the host Python from the repository root.
set(GTEST_ROOT "${GAME_CACHE_ROOT}/gtest")
list(APPEND CMAKE_FIND_ROOT_PATH "${GTEST_ROOT}")
find_package(GTest REQUIRED CONFIG)
include(GoogleTest)

file(GLOB_RECURSE TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS tests/support/*.cpp)
add_library(test_support STATIC ${TEST_SUPPORT_SOURCES})
target_link_libraries(test_support PUBLIC engine media GTest::gtest GTest::gmock)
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

# The lock a test source names in a line "ctest: RESOURCE_LOCK name": programs that share something
# in the Wine session and must not run beside each other; tests holding one name run one at a time.
function(game_resource_lock source out)
  file(STRINGS "${source}" marker REGEX "ctest: RESOURCE_LOCK [A-Za-z0-9_]+")
  set(lock)
  if(marker)
    list(GET marker 0 line)
    string(REGEX REPLACE ".*ctest: RESOURCE_LOCK ([A-Za-z0-9_]+).*" "\\1" lock "${line}")
    set(lock RESOURCE_LOCK ${lock})
  endif()
  set(${out} ${lock} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE TEST_SOURCES CONFIGURE_DEPENDS tests/*_test.cpp)
foreach(source IN LISTS TEST_SOURCES)
  file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}/tests" "${source}")
  get_filename_component(folder "${relative}" DIRECTORY)
  get_filename_component(name "${relative}" NAME_WE)
  string(REPLACE "/" "_" prefix "${folder}")
  set(target "${prefix}_${name}")
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE test_support)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/${folder}" OUTPUT_NAME "${name}")
  # A program that types with xdotool or changes a session-wide setting says so in a line
  # "ctest: RUN_SERIAL"; its tests then run alone.
  file(STRINGS "${source}" serial_marker REGEX "ctest: RUN_SERIAL")
  set(serial_property)
  if(serial_marker)
    set(serial_property RUN_SERIAL TRUE)
  endif()
  game_resource_lock("${source}" lock_property)
  # A program that opens the program's own dialogs says so in a line "ctest: GAME_RESOURCES".
  file(STRINGS "${source}" resources_marker REGEX "ctest: GAME_RESOURCES")
  if(resources_marker)
    target_sources(${target} PRIVATE ${GAME_RESOURCE_SOURCES})
  endif()
  # Listing a program's tests under Wine is retried when Wine fails to start it (see the script).
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tools/wine-test-program.sh")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${prefix}."
    PROPERTIES TIMEOUT 300 ${serial_property} ${lock_property})
endforeach()

# The interpreter is chosen at the top of the build (Debian's own, which sees PIL and numpy).
file(GLOB_RECURSE PY_TEST_SOURCES CONFIGURE_DEPENDS tests/*_test.py)
foreach(source IN LISTS PY_TEST_SOURCES)
  file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}/tests" "${source}")
  string(REGEX REPLACE "\\.py$" "" name "${relative}")
  string(REPLACE "/" "." name "${name}")
  add_test(NAME "py.${name}" COMMAND "${Python3_EXECUTABLE}" "${source}" WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
  set_tests_properties("py.${name}" PROPERTIES
    ENVIRONMENT "PYTHONPATH=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1;GAME_BUILD_DIR=${CMAKE_BINARY_DIR};GAME_TESTDATA_DIR=${GAME_TESTDATA_DIR}" TIMEOUT 600)
  file(STRINGS "${source}" serial_marker REGEX "ctest: RUN_SERIAL")
  if(serial_marker)
    set_tests_properties("py.${name}" PROPERTIES RUN_SERIAL TRUE)
  endif()
  game_resource_lock("${source}" lock_property)
  if(lock_property)
    set_tests_properties("py.${name}" PROPERTIES ${lock_property})
  endif()
endforeach()

# The program that answers message boxes and closes windows for the whole-program tests, and the
# player those tests run: built with the program tests of the shell.
add_executable(window_helper tests/helpers/window_helper.cpp)
set_target_properties(window_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/helpers")
target_link_options(window_helper PRIVATE -municode)
if(TARGET engine_shell_start_values_test)
  add_dependencies(engine_shell_start_values_test Game window_helper)
endif()
# The helper of the debug window's whole-program test runs beside the player.
if(TARGET engine_shell_debug_window_game_test)
  add_dependencies(engine_shell_debug_window_game_test Game)
endif()
