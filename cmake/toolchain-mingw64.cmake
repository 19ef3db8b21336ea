# Cross build for 64-bit Windows with mingw-w64 (posix threads: std::thread and std::mutex need them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GAME_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GAME_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GAME_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${GAME_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GAME_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable runs under 64-bit Wine; never the 32-bit loader.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
