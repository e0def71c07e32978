# Cross-building the Windows programs on Debian with mingw-w64 (x86_64):
#   cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/MingwW64Toolchain.cmake
# or scripts/build-windows.sh. The image tools that run at build time are made
# for the build machine inside the build (tools/CMakeLists.txt), never for wine.
#
# The posix thread model: GCC 12's default win32 model has no std::thread,
# std::mutex or std::condition_variable. Every program is linked statically
# (libgcc, libstdc++, winpthread), so it needs no DLL beyond the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_zemk_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_zemk_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zemk_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_zemk_mingw}-windres)
set(CMAKE_ASM_COMPILER ${_zemk_mingw}-gcc-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${_zemk_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under wine. The 64-bit loader of Debian's wine lies in wine's
# library folder, not on PATH; ZEMK_WINE names another one.
if(NOT ZEMK_WINE)
  find_program(ZEMK_WINE NAMES wine64 wine
               PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine /usr/libexec/wine
               NO_CMAKE_FIND_ROOT_PATH)
endif()
if(ZEMK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMK_WINE})
endif()
