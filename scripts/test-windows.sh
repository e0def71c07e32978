#!/bin/sh
# The Windows stage of the tests: cross-builds the Windows programs with
# warnings as errors (scripts/build-windows.sh) and runs every test under
# wine through ctest.
#   scripts/test-windows.sh [build folder]      (default build/windows)
# Each run makes a fresh wine prefix inside the build folder (nothing is
# downloaded: wine's .NET and HTML installers are switched off), starts the
# prefix's wineserver for the whole run and warms it up with one call whose
# output goes nowhere - otherwise wine's services, started by the first test,
# would hold ctest's output pipe open - and ends that wineserver, and with it
# only the wine processes of this prefix, when done. ctest's whole output
# goes to <build folder>/ctest.out; the console gets it only when something
# failed. A test that fails is run once more alone (see below). Exit status 0
# only when the build and every test pass.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
DIR=${1:-$ROOT/build/windows}
JOBS=$(nproc 2>/dev/null || echo 2)

# CI's zip (cpack -G ZIP in this folder) carries the shared test IDs and the
# stand-in images: allowed here (cpack says so), as it is never given to anyone.
scripts/build-windows.sh "$DIR" -DZEMK_WERROR=ON -DZEMK_PACKAGE_WITH_TEST_IDS=ON -DZEMK_PACKAGE_WITH_STAND_IN_IMAGES=ON

WINE=$(sed -n 's/^ZEMK_WINE:[A-Z]*=//p' "$DIR/CMakeCache.txt")
if [ -z "$WINE" ] || [ ! -x "$WINE" ]; then
  echo "No 64-bit wine found (scripts/install-deps.sh installs wine64)"
  exit 1
fi
WINESERVER=$(dirname "$WINE")/wineserver
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)

export WINEPREFIX="$DIR/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
export WINEARCH=win64
rm -rf "$WINEPREFIX"
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
echo "=== windows: wine prefix"
# The persistent server first: started after wineboot's own server, it
# would find that one running and fail.
mkdir -p "$WINEPREFIX"
"$WINESERVER" -p
"$WINE" wineboot --init >/dev/null 2>&1
"$WINE" cmd /c exit >/dev/null 2>&1 </dev/null

echo "=== windows: test under wine"
rm -f "$DIR/ctest-rerun.out"
if (cd "$DIR" && ctest --output-on-failure -j "$JOBS" --timeout 300 > "$DIR/ctest.out" 2>&1); then
  sed -n '/tests passed\|tests failed/,$p' "$DIR/ctest.out"
  exit 0
fi
cat "$DIR/ctest.out"
# wine's timing under a loaded machine is coarser than Windows' own: a test
# that failed is run once more, alone, and the summary names every test that
# needed that second run, so that a flaky test stays visible. A test that
# fails twice fails the stage.
echo "=== windows: the failed tests once more, one at a time"
if (cd "$DIR" && ctest --rerun-failed --output-on-failure -j 1 --timeout 300 > "$DIR/ctest-rerun.out" 2>&1); then
  cat "$DIR/ctest-rerun.out"
  failed=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Failed)$/\1/p; s/^[[:space:]]*[0-9]* - \(.*\) (Timeout)$/\1/p' "$DIR/ctest.out" | tr '\n' ' ')
  echo "100% tests passed under wine; failed once, passed on a second run alone: ${failed}" >> "$DIR/ctest.out"
  exit 0
fi
cat "$DIR/ctest-rerun.out"
exit 1
