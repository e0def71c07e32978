#!/bin/sh
# Checks that every Windows program of a build folder imports only DLLs that
# come with Windows: a static build must need no C or C++ runtime DLL
# (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll) beside it.
#   scripts/check-windows-imports.sh <build folder>
# Exit status 0 when every .exe passes; otherwise names the program and DLL.
set -eu
DIR=$1
OBJDUMP=${OBJDUMP:-x86_64-w64-mingw32-objdump}
# Windows' own DLLs that the tool and its tests may use (lower case).
SYSTEM_DLLS="kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll advapi32.dll shell32.dll
  ole32.dll oleaut32.dll setupapi.dll hid.dll cfgmgr32.dll powrprof.dll uxtheme.dll shlwapi.dll
  msvcrt.dll ucrtbase.dll ws2_32.dll bcrypt.dll version.dll winmm.dll"
status=0
count=0
for exe in $(find "$DIR" -name '*.exe' -not -path '*/CMakeFiles/*' -not -path '*/host-tools/*'); do
  count=$((count + 1))
  for dll in $("$OBJDUMP" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case " $(echo $SYSTEM_DLLS) " in
      *" $dll "*) ;;
      *) echo "$exe imports $dll, which is not part of Windows"; status=1 ;;
    esac
  done
done
if [ "$count" -eq 0 ]; then
  echo "No Windows program in $DIR"
  exit 1
fi
[ $status -eq 0 ] && echo "Windows imports: $count programs import only system DLLs."
exit $status
