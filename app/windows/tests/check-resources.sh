#!/bin/sh
# The resources a Windows program carries, read back from the executable with
# windres: icon group 128, the version resource (file and product version
# VERSION), the manifest (common controls 6.0.0.0, asInvoker, DPI-aware), the
# four images of type "BINARY", and with --dialog the update dialog's
# template 102 exactly: size, styles, font, caption, controls in tab order.
#
# Usage: check-resources.sh WINDRES EXE VERSION [--dialog]
set -eu

WINDRES=$1
EXE=$2
VERSION=$3
DIALOG=${4:-}

fail() {
  echo "FAIL: $EXE: $*" >&2
  exit 1
}

RC=$(mktemp)
RES=$(mktemp)
trap 'rm -f "$RC" "$RES"' EXIT
"$WINDRES" -J coff -i "$EXE" -O rc -o "$RC" || fail "windres cannot read the resources"
"$WINDRES" -J coff -i "$EXE" -O res -o "$RES" || fail "windres cannot read the resources"

has() {
  grep -qxF -- "$1" "$RC" || fail "no line '$1'"
}

# Icon group 128 with its images.
has '128 14 /* RT_GROUP_ICON */'
grep -q '^[0-9]* 3 /\* RT_ICON \*/$' "$RC" || fail "no icon images"

# Version resource.
commas=$(echo "$VERSION" | sed 's/\./, /g')
has " FILEVERSION $commas, 0"
has " PRODUCTVERSION $commas, 0"
has "      VALUE \"FileVersion\", \"$VERSION\""
has "      VALUE \"ProductVersion\", \"$VERSION\""

# The manifest, resource 1 of type 24.
has '1 24 /* RT_MANIFEST */'
grep -q 'name=""Microsoft.Windows.Common-Controls"" version=""6.0.0.0""' "$RC" || fail "manifest: common controls 6"
grep -q 'requestedExecutionLevel level=""asInvoker""' "$RC" || fail "manifest: asInvoker"
grep -q '<dpiAware[^>]*>true</dpiAware>' "$RC" || fail "manifest: DPI-aware"

# The four images, named resources of type BINARY, each with bytes.
for image in IDR_R4B_FIRMWARE IDR_R4B_LOADER IDR_R4B_FPGA IDR_R4B_SPIROM; do
  has "\"$image\" \"BINARY\""
  sed -n "/^\"$image\" \"BINARY\"\$/{n;n;p;q}" "$RC" | grep -q '^  [0-9L]' || fail "the image $image is empty"
done

if [ "$DIALOG" = "--dialog" ]; then
  # Template 102 as the dialog's handlers expect it. Style 0x90c008c8:
  # WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT |
  # DS_FIXEDSYS | DS_CENTER, no WS_SYSMENU; extended style WS_EX_APPWINDOW.
  sed -n '/^102 DIALOGEX/,/^END/p' "$RC" >"$RC.dialog"
  cat >"$RC.expected" <<'EOF'
102 DIALOGEX 0, 0, 179, 58
STYLE 0x90c008c8
EXSTYLE 0x40000
CAPTION "R4 update "
FONT 8, "MS Shell Dlg"
BEGIN
  CONTROL "Close", 2, "BUTTON", 0x50010001, 123, 40, 50, 14
  CONTROL "Update", 1, "BUTTON", 0x50010001, 69, 40, 50, 14
  CONTROL "Push the Update button.", 1000, "STATIC", 0x50020000, 7, 3, 166, 13
  CONTROL "", 1001, "MSCTLS_PROGRESS32", 0x50800001, 7, 18, 166, 14
END
EOF
  diff "$RC.expected" "$RC.dialog" || { rm -f "$RC.dialog" "$RC.expected"; fail "template 102 differs"; }
  rm -f "$RC.dialog" "$RC.expected"
  # windres does not print the font's weight, italic flag and character set:
  # 8 point, weight 0, not italic, character set 1, then the face name.
  face=$(printf 'MS Shell Dlg' | od -An -tx1 -v | tr -d ' \n' | sed 's/\(..\)/\100/g')
  od -An -tx1 -v "$RES" | tr -d ' \n' | grep -q "080000000001$face" ||
    fail "the dialog's font is not 8 point, weight 0, upright, character set 1"
fi
echo "resources of $EXE: as expected"
