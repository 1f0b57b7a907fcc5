# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, for std::thread and std::mutex): cmake -DCMAKE_TOOLCHAIN_FILE=this.
# The programs are linked statically against the compiler's run-time, so a
# sysop copies the executables and nothing else, and without symbols or
# debugging information (-s), which would make each several MB larger;
# the self-check's stamp is written after linking either way.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -s")
# The tests run under Wine (ctest runs each through it).
find_program(FLIPSTK_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT FLIPSTK_WINE)
  find_program(FLIPSTK_WINE NAMES wine64 wine)
endif()
if(FLIPSTK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FLIPSTK_WINE})
endif()
