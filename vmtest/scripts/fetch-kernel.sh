#!/bin/sh
# Fetches Debian's current amd64 kernel package (the one that linux-image-amd64
# depends on) with `apt-get download` and unpacks from it only what the guest
# needs: vmlinuz and the modules hid, hid-generic and uhid. Nothing is installed
# on the host. Compressed modules (.ko.xz / .ko.zst) are decompressed here,
# because busybox's insmod may not read them.
#
# Usage: fetch-kernel.sh CACHE_DIR
# Prints the folder that holds vmlinuz and modules/*.ko (CACHE_DIR/kernel-<release>).
# A second run with the package already unpacked does no network access.
set -eu

cache=${1:?usage: fetch-kernel.sh CACHE_DIR}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# The real kernel package behind the meta package, e.g. linux-image-6.1.0-58-amd64.
pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
if [ -z "$pkg" ]; then
  # apt lists may be missing on a fresh machine.
  echo "fetch-kernel: no package lists, running apt-get update" >&2
  apt-get update -qq >&2
  pkg=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
fi
if [ -z "$pkg" ]; then
  # Offline with an earlier download: use the newest unpacked kernel.
  last=$(ls -d "$cache"/kernel-* 2>/dev/null | sort -V | tail -n 1 || true)
  [ -n "$last" ] && [ -f "$last/vmlinuz" ] || { echo "fetch-kernel: cannot find linux-image-amd64's kernel package" >&2; exit 1; }
  echo "$last"
  exit 0
fi

release=${pkg#linux-image-}
out="$cache/kernel-$release"
if [ -f "$out/vmlinuz" ] && [ -f "$out/modules/uhid.ko" ] && [ -f "$out/modules/hid-generic.ko" ] && [ -f "$out/modules/hid.ko" ]; then
  echo "$out"
  exit 0
fi

dl="$cache/deb"
mkdir -p "$dl"
deb=$(ls "$dl"/"${pkg}"_*.deb 2>/dev/null | tail -n 1 || true)
if [ -z "$deb" ]; then
  echo "fetch-kernel: downloading $pkg" >&2
  # apt's sandbox user may not write into the cache folder; that only costs a warning.
  if ! (cd "$dl" && apt-get download -q "$pkg" >&2); then
    # Stale package lists name a version the archive no longer has.
    echo "fetch-kernel: download failed, refreshing the package lists" >&2
    apt-get update -qq >&2
    pkg=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
    release=${pkg#linux-image-}
    out="$cache/kernel-$release"
    (cd "$dl" && apt-get download -q "$pkg" >&2)
  fi
  deb=$(ls "$dl"/"${pkg}"_*.deb | tail -n 1)
fi

tmp="$out.tmp"
rm -rf "$tmp"
mkdir -p "$tmp/unpack" "$tmp/modules"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tmp/unpack" --wildcards \
  './boot/vmlinuz-*' \
  '*/kernel/drivers/hid/hid.ko*' \
  '*/kernel/drivers/hid/hid-generic.ko*' \
  '*/kernel/drivers/hid/uhid.ko*'

cp "$tmp"/unpack/boot/vmlinuz-* "$tmp/vmlinuz"
for m in hid hid-generic uhid; do
  src=$(find "$tmp/unpack" -name "$m.ko*" | head -n 1)
  [ -n "$src" ] || { echo "fetch-kernel: $m.ko not in $pkg" >&2; exit 1; }
  case "$src" in
    *.ko) cp "$src" "$tmp/modules/$m.ko" ;;
    *.ko.xz) xz -dc "$src" >"$tmp/modules/$m.ko" ;;
    *.ko.zst) zstd -qdc "$src" >"$tmp/modules/$m.ko" ;;
    *.ko.gz) gzip -dc "$src" >"$tmp/modules/$m.ko" ;;
    *) echo "fetch-kernel: unknown module format $src" >&2; exit 1 ;;
  esac
done
rm -rf "$tmp/unpack"
echo "$pkg" >"$tmp/package"
rm -rf "$out"
mv "$tmp" "$out"
echo "$out"
