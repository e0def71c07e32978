#!/bin/sh
# Builds the test VM's initramfs (an uncompressed newc cpio: the guest unpacks
# it faster than a compressed one under TCG).
#
# Usage: make-initramfs.sh OUT.cpio KERNEL_DIR PROGRAM...
#   KERNEL_DIR  the folder fetch-kernel.sh printed (vmlinuz, modules/*.ko)
#   PROGRAM     executables for /opt/zemk/bin. A static one is copied alone;
#               for a dynamic one its shared-library closure as ldd lists it,
#               the dynamic loader included, is copied to the same paths.
set -eu

out=${1:?usage: make-initramfs.sh OUT.cpio KERNEL_DIR PROGRAM...}
kernel=${2:?kernel folder missing}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
guest="$here/../guest"

is_static() {
  # A dynamic executable names its loader in a PT_INTERP program header.
  ! readelf -lW "$1" 2>/dev/null | grep -q 'INTERP'
}

busybox=$(command -v busybox || true)
for candidate in /bin/busybox /usr/bin/busybox "$busybox"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ] && is_static "$candidate"; then
    busybox=$candidate
    break
  fi
  busybox=""
done
[ -n "$busybox" ] || { echo "make-initramfs: a static busybox is needed (package busybox-static)" >&2; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/zemk-initramfs.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/bin" "$stage/dev" "$stage/proc" "$stage/sys" "$stage/tmp" "$stage/work" \
         "$stage/lib/modules" "$stage/opt/zemk/bin" "$stage/vmtest"
cp "$busybox" "$stage/bin/busybox"
cp "$guest/init" "$stage/init"
cp "$guest/scenarios.sh" "$stage/vmtest/scenarios.sh"
chmod 755 "$stage/init"
cp "$kernel"/modules/*.ko "$stage/lib/modules/"

# The kernel opens /dev/console before it starts /init. Making the node needs
# root; without it /init still takes the console after mounting devtmpfs.
if [ "$(id -u)" -eq 0 ]; then
  mknod -m 600 "$stage/dev/console" c 5 1
  mknod -m 666 "$stage/dev/null" c 1 3
fi

copy_closure() {
  # The libraries a dynamic program loads, at the paths the loader looks in.
  ldd "$1" | while read -r first second third rest; do
    lib=""
    case "$second" in
      "=>") lib=$third ;;
      *) case "$first" in /*) lib=$first ;; esac ;;
    esac
    [ -n "$lib" ] && [ -e "$lib" ] || continue
    mkdir -p "$stage$(dirname "$lib")"
    [ -e "$stage$lib" ] || cp -L "$lib" "$stage$lib"
  done
}

for program in "$@"; do
  [ -x "$program" ] || { echo "make-initramfs: $program is not an executable" >&2; exit 1; }
  cp "$program" "$stage/opt/zemk/bin/"
  # Debug information only makes the archive larger; the guest never uses it.
  command -v strip >/dev/null && strip --strip-debug "$stage/opt/zemk/bin/$(basename "$program")"
  if ! is_static "$program"; then
    copy_closure "$program"
  fi
done

(cd "$stage" && find . -print | LC_ALL=C sort | cpio -o -H newc --owner=0:0 --quiet) >"$out.tmp"
mv "$out.tmp" "$out"
echo "$out"
