#!/bin/sh
# Everything the tests need, from a fresh Debian 12 machine: installs the
# packages, checks the tree's formatting (.clang-format), then builds and
# tests three configurations, warnings as errors:
#   build/release  the plain build as a packager makes it (Release, cmake's
#                  default generator, Unix Makefiles; the others use Ninja): every
#                  test, the Qt dialog, the benchmark smoke runs and the
#                  real-kernel stage (qemu); then the Debian package, checked
#                  by lintian
#   build/asan     our libraries and their tests under AddressSanitizer + UBSan
#   build/tsan     the same under ThreadSanitizer
#   build/fuzz     the fuzz harnesses (fuzz/, clang with libFuzzer, ASan and
#                  UBSan), each run for 10 s from its corpus
#   build/windows  the Windows programs, cross-built with mingw-w64, and every
#                  portable test and the Windows tests under wine
#                  (scripts/test-windows.sh)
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

# run_config NAME GENERATOR [cmake options...]
run_config() {
  name=$1; generator=$2; shift 2
  dir="$ROOT/build/$name"
  echo "=== $name: configure and build ($generator)"
  # A folder configured earlier with another generator is configured anew:
  # cmake refuses to switch generators in place.
  cached=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
  if [ -n "$cached" ] && [ "$cached" != "$generator" ]; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -S "$ROOT" -B "$dir" -G "$generator" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  echo "=== $name: test"
  # The whole ctest output goes to ctest.out; the console gets it only when
  # something failed, otherwise ctest's closing lines.
  rerun=""
  if (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 600 > "$dir/ctest.out" 2>&1); then
    sed -n '/tests passed\|tests failed/,$p' "$dir/ctest.out"
  else
    cat "$dir/ctest.out"
    # A test that failed without any sanitizer report (a timing fault of a
    # loaded machine) is run once more, alone, and named in the summary, so
    # that a flaky test stays visible; a sanitizer's report, or a second
    # failure, fails the stage.
    if grep -q -E "ERROR: AddressSanitizer|ERROR: LeakSanitizer|WARNING: ThreadSanitizer|runtime error:" \
        "$dir/ctest.out"; then
      status=1
    else
      echo "=== $name: the failed tests once more, one at a time"
      if (cd "$dir" && ctest --rerun-failed --output-on-failure -j 1 --timeout 600 > "$dir/ctest-rerun.out" 2>&1); then
        rerun=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Failed)$/\1/p; s/^[[:space:]]*[0-9]* - \(.*\) (Timeout)$/\1/p' \
          "$dir/ctest.out" | tr '\n' ' ')
      else
        status=1
      fi
      cat "$dir/ctest-rerun.out"
    fi
  fi
  line=$(grep -E "tests passed|tests failed" "$dir/ctest.out" | tail -1 || true)
  echo "$name: ${line:-no ctest result}${rerun:+; failed once, passed on a second run alone: $rerun}" >> "$SUMMARY"
  # The failed tests and their first assertions go into the summary too, the
  # part of a long output that is read first.
  failed=$(sed -n '/The following tests FAILED/,$p' "$dir/ctest.out" | sed -n 's/^[[:space:]]*[0-9]* - //p' || true)
  if [ -n "$failed" ]; then
    echo "$failed" | sed "s/^/  $name failed: /" >> "$SUMMARY"
    grep -m 3 -A 8 -E ": Failure$|ERROR: AddressSanitizer|WARNING: ThreadSanitizer|runtime error:" \
      "$dir/ctest.out" | sed 's/^/    /' >> "$SUMMARY" || true
  fi
}

# The Debian package of the release build, checked by lintian: no error, and
# no warning but those explained in cmake/debian/lintian-explained.
check_package() {
  dir="$ROOT/build/release"
  echo "=== release: Debian package and lintian"
  rm -f "$dir"/zemk-r4b-update_*.deb
  if ! (cd "$dir" && cpack -G DEB > "$dir/cpack.out" 2>&1); then
    status=1
    cat "$dir/cpack.out"
    echo "package: cpack failed" >> "$SUMMARY"
    return
  fi
  explained=$(grep -v -e '^#' -e '^[[:space:]]*$' "$ROOT/cmake/debian/lintian-explained" |
    cut -d' ' -f1 | paste -sd, -)
  if lintian --fail-on error,warning ${explained:+--suppress-tags "$explained"} \
      "$dir"/zemk-r4b-update_*.deb > "$dir/lintian.out" 2>&1; then
    result="lintian: no error, no unexplained warning"
  else
    status=1
    result="lintian failed"
  fi
  grep -v '^running with root privileges' "$dir/lintian.out" || true
  echo "package: $result" >> "$SUMMARY"
}

echo "=== format"
if scripts/check-format.sh; then
  echo "format: every file as .clang-format says" >> "$SUMMARY"
else
  status=1
  echo "format: files not formatted (scripts/check-format.sh --fix)" >> "$SUMMARY"
fi

# The fuzz harnesses: a clang build of their own, each run for a bounded time.
run_fuzz() {
  echo "=== fuzz: build and run each harness"
  fuzz_start=$(date +%s)
  if scripts/fuzz.sh --seconds 10 > "$ROOT/build/fuzz.out" 2>&1; then
    result="fuzz: every harness, no finding"
  else
    status=1
    if grep -q "did not build" "$ROOT/build/fuzz.out"; then
      result="fuzz: the harnesses did not build (build/fuzz/build.out)"
    else
      result="fuzz: a harness found a crash or a failed property (build/fuzz/findings)"
    fi
  fi
  cat "$ROOT/build/fuzz.out"
  echo "$result ($(( $(date +%s) - fuzz_start )) s)" >> "$SUMMARY"
}

WERROR=-DZEMK_WERROR=ON
mkdir -p "$ROOT/build"
run_fuzz
# The sanitizers' reports need file and line, not the variables: -g1 keeps
# the line tables and makes the two builds quicker.
run_config asan Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DZEMK_SANITIZE=address,undefined $WERROR -DZEMK_WITH_QT=OFF -DZEMK_WITH_BENCHMARKS=OFF -DZEMK_WITH_VMTEST=OFF
run_config tsan Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DZEMK_SANITIZE=thread $WERROR -DZEMK_WITH_QT=OFF -DZEMK_WITH_BENCHMARKS=OFF -DZEMK_WITH_VMTEST=OFF
# A package of this build carries the default, shared test IDs and the
# stand-in images: allowed here (cpack says so), as CI's package is never
# installed anywhere. Built with cmake's default generator, as a user's own
# `cmake -S . -B build` is: of the builds it alone makes the manual page, a
# step the generators run differently.
run_config release "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release $WERROR -DZEMK_WITH_VMTEST=ON -DZEMK_PACKAGE_WITH_TEST_IDS=ON \
  -DZEMK_PACKAGE_WITH_STAND_IN_IMAGES=ON
check_package

echo "=== windows: cross-build"
rm -f "$ROOT/build/windows/ctest.out"
if scripts/test-windows.sh "$ROOT/build/windows"; then :; else status=1; fi
line=$(grep -E "tests passed|tests failed" "$ROOT/build/windows/ctest.out" 2>/dev/null | tail -1 || true)
echo "windows: ${line:-no ctest result (the cross-build failed)}" >> "$SUMMARY"

echo "=== summary"
cat "$SUMMARY"
rm -f "$SUMMARY"
exit $status
