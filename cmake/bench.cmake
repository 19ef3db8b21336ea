# Each bench/**/*_bench.cpp is one Google Benchmark program (main in bench/support/bench_main.cpp).
# The test build holds them too, and its tests run each program once at its shortest, so that a
# benchmark that no longer builds, crashes or loses its data fails the tests.
if(NOT TARGET deps::benchmark)
  if(GAME_TEST_BUILD)
    message(FATAL_ERROR "Google Benchmark is missing: configure with the cache root printed by tools/setup.sh")
  endif()
  message(WARNING "GAME_BUILD_BENCH is ON but the outside libraries are missing; no benchmarks.")
  return()
endif()

# The outputs tests put in the machine's place (capture output, WASAPI tap), which some
# benchmarks measure through, and the programs' main; never part of the player.
add_library(bench_support STATIC bench/support/bench_main.cpp)
target_link_libraries(bench_support PUBLIC media sound_test_outputs deps::benchmark)

include(cmake/test_markers.cmake)

# The headers of bench/support/bench_pch.h are compiled once, in this target, with the flags of the
# benchmark programs, and every benchmark program reuses the result. The test build compiles the
# programs as tools/bench.sh does, so that what only their optimised build warns about fails it.
add_library(bench_pch OBJECT cmake/empty.cpp)
target_link_libraries(bench_pch PRIVATE engine media bench_support)
target_precompile_headers(bench_pch PRIVATE bench/support/bench_pch.h)
game_pch_without_cache(bench_pch)

file(GLOB_RECURSE BENCH_SOURCES CONFIGURE_DEPENDS bench/*_bench.cpp)
foreach(source IN LISTS BENCH_SOURCES)
  file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}/bench" "${source}")
  get_filename_component(folder "${relative}" DIRECTORY)
  get_filename_component(name "${relative}" NAME_WE)
  string(MAKE_C_IDENTIFIER "bench/${folder}/${name}" target)
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE engine media bench_support)
  target_precompile_headers(${target} REUSE_FROM bench_pch)
  if(GAME_PCH_LAUNCHER)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${GAME_PCH_LAUNCHER}")
  endif()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench/${folder}" OUTPUT_NAME "${name}")
  if(GAME_TEST_BUILD)
    # ctest test bench.FOLDER.NAME (with "/" in FOLDER as "_"): one iteration of every benchmark,
    # no figure checked; a benchmark that reports an error (its data missing, say) fails it too.
    # The source's marker lines hold as a test source's do.
    string(REPLACE "/" "_" prefix "${folder}")
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tools/wine-test-program.sh")
    add_test(NAME "bench.${prefix}.${name}" COMMAND ${target})
    game_test_properties("${source}" properties)
    set_tests_properties("bench.${prefix}.${name}" PROPERTIES
      ENVIRONMENT GAME_BENCH_SHORTEST=1 FAIL_REGULAR_EXPRESSION "ERROR OCCURRED;${GAME_CRASH_OUTPUT}" TIMEOUT 600
      ${properties})
  endif()
endforeach()
