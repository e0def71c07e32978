#!/bin/sh
# The fuzz harnesses (fuzz/): configures a clang build of them in build/fuzz
# (libFuzzer with ASan and UBSan), builds them and runs each for a bounded
# time, starting from its corpus in fuzz/corpus/<harness>, as many at once as
# there are cores. Prints one line per harness with its executions; exit status 0 only when none found a crash, a
# sanitizer report or a failed property.
#
# Usage: scripts/fuzz.sh [--seconds N] [--only HARNESS] [-- LIBFUZZER OPTIONS...]
#   --seconds  time per harness (default 20)
#   --only     run one harness (e.g. uevent_fuzz)
# A finding is kept as build/fuzz/findings/<harness>/crash-<hash>; rerun it
# with build/fuzz/<harness> <that file>.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
seconds=20
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "fuzz: unknown argument $1" >&2; exit 2 ;;
  esac
done

dir="$ROOT/build/fuzz"
launcher=""
command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release $launcher >/dev/null
fi
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" >"$dir/build.out" 2>&1 || {
  cat "$dir/build.out"
  echo "fuzz: the harnesses did not build"
  exit 1
}

# One harness: its result line into $dir/<harness>.result, its findings kept.
run_one() {
  harness=$1; shift
  # The repository's corpus is read only; what a run adds goes to build/fuzz.
  work="$dir/corpus/$harness"
  findings="$dir/findings/$harness"
  mkdir -p "$work" "$findings"
  log="$dir/$harness.log"
  if "$dir/$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$work" "$ROOT/fuzz/corpus/$harness" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz: $harness: ${runs:-?} executions in ${seconds} s, no finding" >"$dir/$harness.result"
  else
    {
      echo "fuzz: $harness: FINDING"
      grep -E -A3 'property failed|ERROR: |runtime error|SUMMARY' "$log" | head -n 30
      ls "$findings"
    } >"$dir/$harness.result"
  fi
}

# As many harnesses at once as there are cores: each harness is one process
# on one core, so each gets its whole time.
parallel=$(nproc 2>/dev/null || echo 2)
harnesses=""
for harness in $(cat "$dir/fuzzers.txt"); do
  [ -n "$only" ] && [ "$only" != "$harness" ] && continue
  harnesses="$harnesses $harness"
done
running=0
for harness in $harnesses; do
  rm -f "$dir/$harness.result"
  run_one "$harness" "$@" &
  running=$((running + 1))
  if [ $running -ge "$parallel" ]; then
    wait
    running=0
  fi
done
wait

status=0
for harness in $harnesses; do
  if [ -f "$dir/$harness.result" ]; then
    cat "$dir/$harness.result"
    grep -q 'no finding$' "$dir/$harness.result" || status=1
  else
    echo "fuzz: $harness: no result"
    status=1
  fi
done
exit $status
