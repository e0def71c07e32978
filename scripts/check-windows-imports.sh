#!/bin/sh
# Checks that every Windows program of a build folder imports only DLLs that
# come with Windows: a static build must need no C or C++ runtime DLL
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll) beside it.
#   scripts/check-windows-imports.sh <build folder>
# Exit status 0 when every .exe passes; otherwise names the program and DLL.
# Only the build's own programs are looked at: a wine prefix that a test run
# left in the build folder (any folder holding drive_c, wine's C: drive) is
# wine's, and its programs import wine's own DLLs (ntdll.dll); the build
# machine's tools (host-tools) and CMake's probes are not Windows programs.
set -eu
DIR=$1
OBJDUMP=${OBJDUMP:-x86_64-w64-mingw32-objdump}
# Windows' own DLLs that the tool and its tests may use (lower case);
# oleacc.dll (Active Accessibility) for the dialog's accessibility test.
SYSTEM_DLLS="kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll advapi32.dll shell32.dll
  ole32.dll oleaut32.dll oleacc.dll setupapi.dll hid.dll cfgmgr32.dll powrprof.dll uxtheme.dll shlwapi.dll
  msvcrt.dll ucrtbase.dll ws2_32.dll bcrypt.dll version.dll winmm.dll"
SYSTEM_DLLS=$(echo $SYSTEM_DLLS)  # one line, one space between names

PROGRAMS=$(mktemp)
trap 'rm -f "$PROGRAMS"' EXIT
# One path a line; paths may hold spaces.
find "$DIR" \( -name CMakeFiles -o -name host-tools -o -name drive_c \) -prune \
  -o -type f -name '*.exe' -print > "$PROGRAMS"

status=0
count=0
while IFS= read -r exe; do
  count=$((count + 1))
  if ! imports=$("$OBJDUMP" -p "$exe"); then
    echo "$exe: $OBJDUMP cannot read its imports"
    status=1
    continue
  fi
  for dll in $(printf '%s\n' "$imports" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case " $SYSTEM_DLLS " in
      *" $dll "*) ;;
      *) echo "$exe imports $dll, which is not part of Windows"; status=1 ;;
    esac
  done
done < "$PROGRAMS"
if [ "$count" -eq 0 ]; then
  echo "No Windows program in $DIR"
  exit 1
fi
[ $status -eq 0 ] && echo "Windows imports: $count programs import only system DLLs."
exit $status
