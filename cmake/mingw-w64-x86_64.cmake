# Cross toolchain: 64-bit Windows with Debian's MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELQUIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELQUIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELQUIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELQUIN_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${ZELQUIN_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELQUIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# MinGW's own standard-conforming printf/scanf family instead of msvcrt's: msvcrt rounds some
# decimal ties differently ("%.1f" of 6.25 gives 6.3 there, 6.2 under the C standard), and the
# settings text and the dialog's numbers must read the same as in the Linux build.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# Self-contained binaries: libgcc, libstdc++, libgomp and winpthreads linked in statically, so
# the module and the test programs need no companion DLLs, only Windows' own.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the cross-built test programs under Wine.
find_program(ZELQUIN_WINE NAMES wine wine64)
if(ZELQUIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELQUIN_WINE})
endif()
