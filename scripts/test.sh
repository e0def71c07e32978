#!/bin/sh
# Everything the tests need, from a fresh Debian 12 machine: installs the
# packages, then builds and tests three configurations:
#   build/release  the plain build: every test, the Qt dialog, the benchmark
#                  smoke runs and the real-kernel stage (qemu)
#   build/asan     our libraries and their tests under AddressSanitizer + UBSan
#   build/tsan     the same under ThreadSanitizer
# The sanitizer builds leave out the Qt view, the benchmarks and the static
# programs of the real-kernel stage (Debian's Qt is not built for them).
# Ends with ctest's closing line of each configuration; exit status 0 only
# when all pass.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
scripts/install-deps.sh

JOBS=$(nproc 2>/dev/null || echo 2)
SUMMARY=$(mktemp)
status=0

run_config() {
  name=$1; shift
  dir="$ROOT/build/$name"
  echo "=== $name: configure and build"
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  echo "=== $name: test"
  # The whole ctest output goes to ctest.out; the console gets it only when
  # something failed, otherwise ctest's closing lines.
  if (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 600 > "$dir/ctest.out" 2>&1); then
    sed -n '/tests passed\|tests failed/,$p' "$dir/ctest.out"
  else
    status=1
    cat "$dir/ctest.out"
  fi
  line=$(grep -E "tests passed|tests failed" "$dir/ctest.out" | tail -1 || true)
  echo "$name: ${line:-no ctest result}" >> "$SUMMARY"
}

run_config asan -DCMAKE_BUILD_TYPE=Debug -DZEMK_SANITIZE=address,undefined \
  -DZEMK_WITH_QT=OFF -DZEMK_WITH_BENCHMARKS=OFF -DZEMK_WITH_VMTEST=OFF
run_config tsan -DCMAKE_BUILD_TYPE=Debug -DZEMK_SANITIZE=thread \
  -DZEMK_WITH_QT=OFF -DZEMK_WITH_BENCHMARKS=OFF -DZEMK_WITH_VMTEST=OFF
run_config release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMK_WITH_VMTEST=ON

echo "=== summary"
cat "$SUMMARY"
rm -f "$SUMMARY"
exit $status
