#!/bin/sh
# Cross-builds the Windows programs on Debian with mingw-w64 (64-bit, posix
# thread model, linked statically: no DLL to ship beside them).
#   scripts/build-windows.sh [build folder] [cmake options...]
# The build folder defaults to build/windows. The image generator and checker
# are built for this machine inside the build and run here, never under wine.
# Ends by checking that every program imports only DLLs of Windows itself.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
DIR=${1:-$ROOT/build/windows}
[ $# -gt 0 ] && shift
scripts/install-deps.sh windows

JOBS=$(nproc 2>/dev/null || echo 2)
LAUNCHER=""
command -v ccache >/dev/null 2>&1 &&
  LAUNCHER="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
# shellcheck disable=SC2086
cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/MingwW64Toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release $LAUNCHER "$@" >/dev/null
cmake --build "$DIR" -j "$JOBS"
scripts/check-windows-imports.sh "$DIR"
