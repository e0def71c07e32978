#!/bin/sh
# The real-kernel stage: boots Debian's own kernel in qemu (TCG, one CPU, no
# network) with an initramfs that holds busybox, the kernel's HID modules and
# our static guest programs, runs every guest scenario in one boot and decides
# pass or fail from the VMTEST marker lines on the guest's console.
#
# Usage: vmtest/run-vmtest.sh [--build-dir DIR] [--app PATH] [--log FILE]
#                             [--timeout SECONDS] [--only SCENARIO] [--no-build]
#   --build-dir  a plain (not sanitized) build folder of this project;
#                default build-vmtest in the project folder (beside
#                vmtest/), configured here if missing
#   --app        the application executable for the --cli scenarios
#                (default: the build folder's app/zemk-r4b-update if present)
#   --log        where the guest console goes (default BUILD/vmtest/console.log)
#   --timeout    limit for the whole VM run (default 560 s); qemu is killed then
#   --only       run one guest scenario
#   --no-build   take the guest programs as they are
# Exit status: 0 when every required scenario passed and the guest finished.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
build_dir="$source_dir/build-vmtest"
app=""
log=""
timeout_s=560
only=""
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --app) app=$2; shift 2 ;;
    --log) log=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    *) echo "run-vmtest: unknown argument $1" >&2; exit 2 ;;
  esac
done

for tool in qemu-system-x86_64 cpio apt-get dpkg-deb readelf timeout; do
  command -v "$tool" >/dev/null || { echo "run-vmtest: $tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done

# --- the guest programs (static, plain build) ---
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DZEMK_WITH_QT=OFF -DZEMK_WITH_BENCHMARKS=OFF >/dev/null
fi
build_dir=$(cd "$build_dir" && pwd)
if grep -q '^ZEMK_SANITIZE:STRING=..*' "$build_dir/CMakeCache.txt"; then
  echo "run-vmtest: $build_dir is a sanitizer build; the guest needs a plain one" >&2
  exit 2
fi
if [ "$build" = 1 ]; then
  cmake --build "$build_dir" --target vmtest-guest >/dev/null || {
    echo "run-vmtest: building the guest programs failed" >&2
    cmake --build "$build_dir" --target vmtest-guest 2>&1 | tail -n 30 >&2
    exit 2
  }
fi
guest_bin="$build_dir/vmtest"
programs=""
for p in zemk-vmtest-uhid-facts zemk-uhid-box zemk-vmtest-driver; do
  [ -x "$guest_bin/$p" ] && programs="$programs $guest_bin/$p"
done
if [ -z "$app" ]; then
  for candidate in "$build_dir/app/zemk-r4b-update"; do
    [ -x "$candidate" ] && app=$candidate && break
  done
fi
[ -n "$app" ] && programs="$programs $app"

# --- kernel and initramfs ---
out="$build_dir/vmtest"
mkdir -p "$out"
[ -n "$log" ] || log="$out/console.log"
kernel=$("$here/scripts/fetch-kernel.sh" "$here/cache")
# shellcheck disable=SC2086 # the program list is split on purpose
"$here/scripts/make-initramfs.sh" "$out/initramfs.cpio" "$kernel" $programs >/dev/null

# Scenarios that must report PASS (a guest that skips one fails the stage).
required="insmod uhid-facts raw-bench"
[ -x "$guest_bin/zemk-vmtest-driver" ] && required="$required box-short-commands flw2-bench box-update-sequence box-update-sequence/box-memory"
[ -n "$app" ] && required="$required cli-update cli-update/box-memory cli-update-fails"
[ -n "$app" ] && required="$required hostile-lengths hostile-forged-id hostile-twins-flood hostile-twin-a/box-memory hostile-twin-b/untouched"
[ -n "$app" ] && required="$required cli-all cli-all-one-fails"
for n in 1 2 3 4; do [ -n "$app" ] && required="$required cli-all/box$n/box-memory"; done
for n in 1 2 4; do [ -n "$app" ] && required="$required cli-all-one-fails/box$n/box-memory"; done
if [ -n "$only" ]; then required="insmod $only"; fi

# --- boot ---
append="console=ttyS0 panic=-1 quiet"
[ -n "$only" ] && append="$append zemk.only=$only"
echo "run-vmtest: $(cat "$kernel/package"), guest log $log"
start=$(date +%s)
set +e
# qemu's own exit status says nothing about the guest (0 after a panic, too).
timeout --signal=KILL "$timeout_s" qemu-system-x86_64 \
  -accel tcg -smp 1 -m 1024M \
  -nodefaults -display none -serial stdio -no-reboot \
  -kernel "$kernel/vmlinuz" -initrd "$out/initramfs.cpio" \
  -append "$append" </dev/null 2>&1 | tr -d '\r' >"$log"
set -e
elapsed=$(( $(date +%s) - start ))

# --- verdict from the markers ---
grep -E '^(VMTEST|vmtest:)' "$log" || true
status=0
if ! grep -q '^VMTEST DONE' "$log"; then
  echo "run-vmtest: the guest did not finish (no VMTEST DONE within ${timeout_s} s; panic or hang?)"
  tail -n 20 "$log"
  status=1
fi
if grep -q '^VMTEST FAIL' "$log"; then
  status=1
fi
for name in $required; do
  if ! grep -q "^VMTEST PASS $name\$" "$log"; then
    echo "run-vmtest: scenario $name did not pass"
    status=1
  fi
done
# The FLW2 rate against the raw hidraw write rate of the same guest.
awk '$1=="VMTEST" && $2=="BENCH" { v[$3]=$4 }
     END { if (v["flw2-packets"] > 0 && v["raw-writes"] > 0)
             printf "run-vmtest: FLW2 packets %.0f/s, raw hidraw writes %.0f/s, ratio %.2f\n",
                    v["flw2-packets"], v["raw-writes"], v["flw2-packets"] / v["raw-writes"] }' "$log"
if [ $status -eq 0 ]; then
  echo "run-vmtest: PASS ($elapsed s)"
else
  echo "run-vmtest: FAIL ($elapsed s), see $log"
fi
exit $status
