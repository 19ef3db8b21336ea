# Each bench/**/*_bench.cpp is one Google Benchmark program (main from benchmark_main).
if(NOT TARGET deps::benchmark_main)
  message(WARNING "GAME_BUILD_BENCH is ON but the outside libraries are missing; no benchmarks.")
  return()
endif()

# The outputs tests put in the machine's place (capture output, WASAPI tap), which some
# benchmarks measure through; never part of the player.
add_library(bench_support STATIC tests/support/sound_capture_output.cpp tests/support/wasapi_taps.cpp)
target_link_libraries(bench_support PUBLIC media)

file(GLOB_RECURSE BENCH_SOURCES CONFIGURE_DEPENDS bench/*_bench.cpp)
foreach(source IN LISTS BENCH_SOURCES)
  file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}/bench" "${source}")
  get_filename_component(folder "${relative}" DIRECTORY)
  get_filename_component(name "${relative}" NAME_WE)
  string(MAKE_C_IDENTIFIER "bench/${folder}/${name}" target)
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE engine media bench_support deps::benchmark_main)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench/${folder}" OUTPUT_NAME "${name}")
endforeach()
