#!/bin/sh
# Installs what the build and the tests need on a fresh Debian 12 machine.
# Runs apt-get only for packages that are missing, so a second run is quick.
#   scripts/install-deps.sh          everything (scripts/test.sh)
#   scripts/install-deps.sh windows  only the Windows cross-build
#                                    (scripts/build-windows.sh)
set -eu
# The Windows programs: mingw-w64 (posix thread model), GoogleTest's sources
# for the cross-built tests, wine to run those tests, and an X server,
# xdotool and ImageMagick to click through the dialog and take its picture.
WINDOWS_BUILD="build-essential cmake ninja-build mingw-w64 googletest"
WINDOWS_TEST="wine wine64 fonts-wine xvfb xdotool imagemagick"
if [ "${1:-}" = "windows" ]; then
  PACKAGES="$WINDOWS_BUILD"
else
  PACKAGES="
    build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libsystemd-dev
    qemu-system-x86 busybox-static cpio
    xvfb xauth fonts-dejavu-core
    help2man lintian clang-format
    python3 python3-jsonschema
    clang libclang-rt-14-dev
    $WINDOWS_BUILD $WINDOWS_TEST
  "
fi
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing:$missing"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
