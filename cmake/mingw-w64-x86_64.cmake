# Cross-building the Windows programs with Debian's MinGW-w64 (the POSIX thread model, which has
# std::thread). Used by scripts/build-windows and scripts/test: cmake -DCMAKE_TOOLCHAIN_FILE=...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CORVINA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVINA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVINA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVINA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CORVINA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in, the C++ and thread runtimes included, so that the programs need no DLL
# that Windows does not have.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The test programs run under Wine.
find_program(CORVINA_WINE wine)
if(CORVINA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVINA_WINE})
endif()
