#!/bin/sh
# What `cpack -G DEB` and `cmake --install` do with this build's USB IDs and
# images, and what the package's maintainer scripts touch.
#   package-test.sh BUILD_DIR WORK_DIR VVVV:PPPP SHARED_TEST_IDS(TRUE|FALSE) STAND_IN_IMAGES(TRUE|FALSE)
# With the shared test IDs cpack must stop unless ZEMK_PACKAGE_WITH_TEST_IDS
# is on, naming the IDs, and with it on must warn, naming them; with other
# IDs it builds the package without a word about test IDs. Likewise with
# stand-in images and ZEMK_PACKAGE_WITH_STAND_IN_IMAGES; with real images it
# says nothing of stand-ins. `cmake --install` (into a DESTDIR of its own)
# must refuse, before it installs any file, what the build's own options do
# not allow. The postinst and postrm in the package may trigger udev only for
# hidraw nodes below the box's HID devices.
set -eu
build_dir=$1; work_dir=$2; ids=$3; shared=$4; stand_in=$5
fail() { echo "FAIL: $*" >&2; exit 1; }
is_on() { case $1 in TRUE|ON|1|YES|Y|yes|on|true) return 0 ;; *) return 1 ;; esac; }

rm -rf "$work_dir"
mkdir -p "$work_dir"

# cpack -D sets CPack variables over those of the build's configuration.
package() {  # package NAME WITH_TEST_IDS WITH_STAND_IN_IMAGES: cpack into WORK_DIR/NAME, output in NAME.out
  (cd "$build_dir" && cpack -G DEB -B "$work_dir/$1" -D CPACK_ZEMK_PACKAGE_WITH_TEST_IDS="$2" \
     -D CPACK_ZEMK_PACKAGE_WITH_STAND_IN_IMAGES="$3") >"$work_dir/$1.out" 2>&1
}
deb_in() { find "$work_dir/$1" -maxdepth 1 -name '*.deb' 2>/dev/null | head -n 1; }

# The packages that test the IDs allow the images as they are.
images_ok=OFF
if is_on "$stand_in"; then
  images_ok=ON
  if package refused-images ON OFF; then
    cat "$work_dir/refused-images.out" >&2
    fail "cpack built a package with stand-in images without ZEMK_PACKAGE_WITH_STAND_IN_IMAGES"
  fi
  grep -q "Refusing to build a package with stand-in firmware images" "$work_dir/refused-images.out" ||
    { cat "$work_dir/refused-images.out" >&2; fail "cpack's refusal does not name the stand-in images"; }
  grep -q "ZEMK_PACKAGE_WITH_STAND_IN_IMAGES=ON" "$work_dir/refused-images.out" ||
    { cat "$work_dir/refused-images.out" >&2; fail "cpack's refusal does not say what to pass"; }
  [ -z "$(deb_in refused-images)" ] || fail "a refused package was written anyway"
fi

if is_on "$shared"; then
  if package refused OFF $images_ok; then
    cat "$work_dir/refused.out" >&2
    fail "cpack built a package for the shared test IDs $ids without ZEMK_PACKAGE_WITH_TEST_IDS"
  fi
  grep -q "Refusing to build a package for the shared USB test IDs $ids" "$work_dir/refused.out" ||
    { cat "$work_dir/refused.out" >&2; fail "cpack's refusal does not name the shared test IDs $ids"; }
  [ -z "$(deb_in refused)" ] || fail "a refused package was written anyway"

  package built ON $images_ok ||
    { cat "$work_dir/built.out" >&2; fail "cpack failed with ZEMK_PACKAGE_WITH_TEST_IDS=ON"; }
  grep -q "This package is built for the shared USB test IDs $ids" "$work_dir/built.out" ||
    { cat "$work_dir/built.out" >&2; fail "cpack built the package without warning about the test IDs $ids"; }
  deb=$(deb_in built)
  [ -n "$deb" ] || fail "no package written"
  dpkg-deb -f "$deb" Description | grep -q "shared USB test IDs $ids" ||
    fail "the package's description does not name the shared test IDs $ids"
else
  package built OFF $images_ok || { cat "$work_dir/built.out" >&2; fail "cpack failed for the IDs $ids"; }
  if grep -q "test IDs" "$work_dir/built.out"; then
    cat "$work_dir/built.out" >&2
    fail "cpack speaks of test IDs for the IDs $ids"
  fi
  deb=$(deb_in built)
  [ -n "$deb" ] || fail "no package written"
fi

if is_on "$stand_in"; then
  grep -q "This package holds stand-in firmware images" "$work_dir/built.out" ||
    { cat "$work_dir/built.out" >&2; fail "cpack built the package without warning about the stand-in images"; }
  dpkg-deb -f "$deb" Description | grep -q "stand-in firmware images" ||
    fail "the package's description does not name the stand-in images"
elif grep -q "stand-in" "$work_dir/built.out"; then
  cat "$work_dir/built.out" >&2
  fail "cpack speaks of stand-in images for a build with real ones"
fi

# cmake --install with the build's own options: refused (before any file)
# exactly when they do not allow what the build is.
cache_value() { sed -n "s/^$1:BOOL=//p" "$build_dir/CMakeCache.txt"; }
refused=""
is_on "$shared" && ! is_on "$(cache_value ZEMK_PACKAGE_WITH_TEST_IDS)" && refused="$refused test-ids"
is_on "$stand_in" && ! is_on "$(cache_value ZEMK_PACKAGE_WITH_STAND_IN_IMAGES)" && refused="$refused stand-in"
root="$work_dir/install"
if DESTDIR="$root" cmake --install "$build_dir" >"$work_dir/install.out" 2>&1; then
  [ -z "$refused" ] || { cat "$work_dir/install.out" >&2; fail "cmake --install installed a build it must refuse:$refused"; }
  [ -f "$root/usr/lib/udev/rules.d/70-zemk-r4b.rules" ] || fail "cmake --install left out the udev rule"
else
  [ -n "$refused" ] || { cat "$work_dir/install.out" >&2; fail "cmake --install failed"; }
  for why in $refused; do
    case $why in
      test-ids) text="Refusing to install a build for the shared USB test IDs $ids" ;;
      stand-in) text="Refusing to install a build with stand-in firmware images" ;;
    esac
    grep -q "$text" "$work_dir/install.out" ||
      { cat "$work_dir/install.out" >&2; fail "cmake --install's refusal does not say: $text"; }
  done
  [ -z "$(find "$root" -type f 2>/dev/null)" ] || fail "cmake --install refused, but installed files first"
fi

# The maintainer scripts as the package holds them.
dpkg-deb -e "$deb" "$work_dir/control"
hid_glob="/sys/bus/hid/devices/*:$(echo "$ids" | tr 'a-f' 'A-F').*"
for script in postinst postrm; do
  file="$work_dir/control/$script"
  [ -x "$file" ] || fail "$script missing or not executable"
  sh -n "$file" || fail "$script is not valid sh"
  grep -q "udevadm control --reload-rules" "$file" || fail "$script does not reload the udev rules"
  triggers=$(grep -c "udevadm trigger" "$file" || true)
  [ "$triggers" -eq 1 ] || fail "$script has $triggers udevadm trigger commands, expected one"
  grep "udevadm trigger" "$file" | grep -q -- '--subsystem-match=hidraw --parent-match="$(readlink -f "$hid")"' ||
    fail "$script triggers more than the hidraw nodes below one HID device"
  grep -q -- "--subsystem-match=usb\|--subsystem-match=hid \|--subsystem-nomatch\|--type=" "$file" &&
    fail "$script triggers other subsystems"
  loop=$(grep -n "for hid in " "$file" | cut -d: -f1)
  [ -n "$loop" ] || fail "$script has no loop over the box's HID devices"
  grep -qF "for hid in $hid_glob; do" "$file" || fail "$script does not loop over the HID devices $hid_glob"
  [ "$(grep -n "udevadm trigger" "$file" | cut -d: -f1)" -gt "$loop" ] ||
    fail "$script triggers outside the loop over the box's HID devices"
  tail -n 1 "$file" | grep -qx "exit 0" || fail "$script can end with a failure"
done
echo "package-test: $deb: ok"
