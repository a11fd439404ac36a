# Cross-builds Pelk for 64-bit Windows with MinGW-w64 (the POSIX-threads flavour of the compiler,
# for std::thread and std::mutex). The programs link the GCC runtime statically, so each .exe runs
# alone; the tests run under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELK_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${PELK_MINGW_PREFIX}-gcc-posix ${PELK_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${PELK_MINGW_PREFIX}-g++-posix ${PELK_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${PELK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PELK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(PELK_WINE NAMES wine wine64)
if(PELK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PELK_WINE})
endif()
