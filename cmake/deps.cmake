# Imported targets for the outside libraries that tools/build-deps.sh builds into
# GAME_DEPS_PREFIX. Each names its static archive by full path, so a DLL import
# library of the same name elsewhere on the search path is never picked up.

if(NOT EXISTS "${GAME_DEPS_PREFIX}/.complete")
  message(WARNING "Outside libraries are missing in '${GAME_DEPS_PREFIX}' "
                  "(run tools/setup.sh); the deps:: targets are not defined.")
  return()
endif()

set(GAME_DEPS_INCLUDE_DIR "${GAME_DEPS_PREFIX}/include")

# game_import_dep(NAME ARCHIVE [INCLUDES dir...] [LINKS target...] [DEFINES def...])
#   deps::NAME for lib/ARCHIVE; the prefix's include/ is always on its include path.
function(game_import_dep name archive)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "INCLUDES;LINKS;DEFINES")
  set(location "${GAME_DEPS_PREFIX}/lib/${archive}")
  if(NOT EXISTS "${location}")
    message(FATAL_ERROR "Outside library archive missing: ${location}")
  endif()
  add_library(deps::${name} STATIC IMPORTED)
  set_target_properties(deps::${name} PROPERTIES
    IMPORTED_LOCATION "${location}"
    INTERFACE_INCLUDE_DIRECTORIES "${GAME_DEPS_INCLUDE_DIR};${arg_INCLUDES}"
    INTERFACE_LINK_LIBRARIES "${arg_LINKS}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}")
endfunction()

game_import_dep(zlib libz.a)
game_import_dep(png libpng16.a LINKS deps::zlib)
game_import_dep(jpeg libjpeg.a)
game_import_dep(tiff libtiff.a LINKS deps::jpeg deps::zlib)

game_import_dep(ogg libogg.a)
game_import_dep(vorbis libvorbis.a LINKS deps::ogg)
game_import_dep(vorbisfile libvorbisfile.a LINKS deps::vorbis)
game_import_dep(vorbisenc libvorbisenc.a LINKS deps::vorbis)
# opusfile.h includes <opus_multistream.h> without the folder name.
game_import_dep(opus libopus.a INCLUDES "${GAME_DEPS_INCLUDE_DIR}/opus")
game_import_dep(opusfile libopusfile.a LINKS deps::opus deps::ogg)
game_import_dep(theoradec libtheoradec.a LINKS deps::ogg)
game_import_dep(theoraenc libtheoraenc.a LINKS deps::theoradec)

# Bullet's headers include each other from the bullet/ folder's root.
set(bullet_includes INCLUDES "${GAME_DEPS_INCLUDE_DIR}/bullet")
game_import_dep(bullet_linear_math libLinearMath.a ${bullet_includes})
game_import_dep(bullet_collision libBulletCollision.a ${bullet_includes} LINKS deps::bullet_linear_math)
game_import_dep(bullet_dynamics libBulletDynamics.a ${bullet_includes} LINKS deps::bullet_collision)
add_library(deps::bullet INTERFACE IMPORTED)
set_target_properties(deps::bullet PROPERTIES INTERFACE_LINK_LIBRARIES deps::bullet_dynamics)

# Google Benchmark has a prefix of its own beside this one (tools/setup.sh builds it for the
# benchmarks of both the test build and tools/bench.sh).
get_filename_component(benchmark_prefix "${GAME_DEPS_PREFIX}/../benchmark" ABSOLUTE)
if(EXISTS "${benchmark_prefix}/.complete")
  set(deps_prefix "${GAME_DEPS_PREFIX}")
  set(GAME_DEPS_PREFIX "${benchmark_prefix}")
  game_import_dep(benchmark libbenchmark.a INCLUDES "${benchmark_prefix}/include" LINKS shlwapi
                  DEFINES BENCHMARK_STATIC_DEFINE)
  set(GAME_DEPS_PREFIX "${deps_prefix}")
endif()
