#!/bin/sh
# What `cpack -G DEB` does with this build's USB IDs, and what the package's
# maintainer scripts touch.
#   package-test.sh BUILD_DIR WORK_DIR VVVV:PPPP SHARED_TEST_IDS(TRUE|FALSE)
# With the shared test IDs cpack must stop unless ZEMK_PACKAGE_WITH_TEST_IDS
# is on, naming the IDs, and with it on must warn, naming them; with other
# IDs it builds the package without a word about test IDs. The postinst and
# postrm in the package may trigger udev only for hidraw nodes below the
# box's HID devices.
set -eu
build_dir=$1; work_dir=$2; ids=$3; shared=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work_dir"
mkdir -p "$work_dir"

# cpack -D sets CPack variables over those of the build's configuration.
package() {  # package NAME WITH_TEST_IDS: runs cpack into WORK_DIR/NAME, output in NAME.out
  (cd "$build_dir" && cpack -G DEB -B "$work_dir/$1" -D CPACK_ZEMK_PACKAGE_WITH_TEST_IDS="$2") \
    >"$work_dir/$1.out" 2>&1
}
deb_in() { find "$work_dir/$1" -maxdepth 1 -name '*.deb' | head -n 1; }

case $shared in
  TRUE|ON|1)
    if package refused OFF; then
      cat "$work_dir/refused.out" >&2
      fail "cpack built a package for the shared test IDs $ids without ZEMK_PACKAGE_WITH_TEST_IDS"
    fi
    grep -q "Refusing to build a package for the shared USB test IDs $ids" "$work_dir/refused.out" ||
      { cat "$work_dir/refused.out" >&2; fail "cpack's refusal does not name the shared test IDs $ids"; }
    [ -z "$(deb_in refused)" ] || fail "a refused package was written anyway"

    package built ON || { cat "$work_dir/built.out" >&2; fail "cpack failed with ZEMK_PACKAGE_WITH_TEST_IDS=ON"; }
    grep -q "This package is built for the shared USB test IDs $ids" "$work_dir/built.out" ||
      { cat "$work_dir/built.out" >&2; fail "cpack built the package without warning about the test IDs $ids"; }
    deb=$(deb_in built)
    [ -n "$deb" ] || fail "no package written"
    dpkg-deb -f "$deb" Description | grep -q "shared USB test IDs $ids" ||
      fail "the package's description does not name the shared test IDs $ids"
    ;;
  *)
    package built OFF || { cat "$work_dir/built.out" >&2; fail "cpack failed for the IDs $ids"; }
    if grep -q "test IDs" "$work_dir/built.out"; then
      cat "$work_dir/built.out" >&2
      fail "cpack speaks of test IDs for the IDs $ids"
    fi
    deb=$(deb_in built)
    [ -n "$deb" ] || fail "no package written"
    ;;
esac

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
