#!/bin/sh
# The Windows programs run as a user runs them, under wine in a real X server
# (Xvfb, no window manager):
#   1. zemk-r4b-update.exe --simulate: Update clicked with the mouse (xdotool),
#      the dialog read from outside by zemk_dialog_probe.exe: both buttons
#      disabled while busy, the dialog centred on the work area, "Update succeeded." with Update disabled and Close
#      enabled, no log file; a picture of the dialog while the FPGA image is
#      written; a WM_CLOSE during the pass changes none of it (the dialog
#      stays and answers), and Close then ends the program.
#   2. the same with a box whose FPGA blocks always fail their CRC:
#      "Error: Updating FPGA.", both buttons enabled, the device log in the
#      current folder with CR LF lines.
#   3. zemk-r4b-update-cli.exe --simulate: "Update succeeded.", exit status 0,
#      no log, a line for each wait and the pass's time; with the fault, exit
#      status 1 and the log file; --status shows the box in its loader; --all
#      --simulate=4 with the fault on one box: exit status 1, that box's log
#      file alone, the three others succeed.
#   4. No registry key is created by any of them.
#
# Usage: programs-under-wine.sh GUI_EXE CLI_EXE PROBE_EXE WORK_DIR [SCREENSHOT_PNG]
# Needs wine (64-bit), Xvfb, xdotool and ImageMagick's import/convert. Uses a
# fresh wine prefix in WORK_DIR and ends only the processes it started.
set -eu

GUI=$(realpath "$1")
CLI=$(realpath "$2")
PROBE=$(realpath "$3")
WORK=$4
SHOT=${5:-$WORK/dialog-windows.png}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Debian keeps the 64-bit loader in wine's library folder, not on PATH.
for dir in /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin; do
  [ -x "$dir/wine64" ] && PATH="$dir:$PATH"
done
command -v wine64 >/dev/null || fail "wine64 not found"
for tool in wineserver Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || fail "$tool not found"
done

rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(realpath "$WORK")
export WINEPREFIX="$WORK/prefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
unset WAYLAND_DISPLAY

XVFB_PID=
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
}
trap cleanup EXIT INT TERM

# A display of our own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
tries=0
while [ ! -s "$WORK/display" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || fail "Xvfb did not start"
  sleep 0.1
done
DISPLAY=:$(cat "$WORK/display")
export DISPLAY

start=$(date +%s)
# The server first, to stay for the whole run (once wineboot has started
# one, -p cannot make it persistent).
mkdir -p "$WINEPREFIX"
wineserver -p
wine64 wineboot -i >"$WORK/wineboot.log" 2>&1 || fail "wineboot failed"
# No window manager: wine draws the caption itself, and hides do not wait for one.
wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine64 cmd /c exit >/dev/null 2>&1 || true  # warm-up: wine's services are up from here

# What the registry holds before any of our programs ran.
registry_keys() {
  wine64 reg export 'HKCU\Software' "$WORK/reg.tmp" /y >/dev/null 2>&1 || fail "reg export failed"
  # Key names only, outside wine's own configuration.
  iconv -f UTF-16LE -t UTF-8 "$WORK/reg.tmp" | tr -d '\r' | grep '^\[' | grep -v '^\[HKEY_CURRENT_USER\\Software\\Wine' | sort
}
registry_keys >"$WORK/registry-before.txt"
echo "prefix ready after $(($(date +%s) - start)) s"

# The probe's output without CRs; its exit status is the probe's.
probe() {
  probe_status=0
  wine64 "$PROBE" "$@" >"$WORK/probe.out" 2>/dev/null || probe_status=$?
  tr -d '\r' <"$WORK/probe.out"
  return "$probe_status"
}

# Starts the dialog program in folder $1 with the options after it, clicks
# Update when the dialog is there, and leaves its pid in GUI_PID.
start_dialog() {
  folder=$1
  shift
  mkdir -p "$folder"
  (cd "$folder" && exec wine64 "$GUI" "$@" >"$folder/program.out" 2>&1) &
  GUI_PID=$!
  probe find 60000 >"$folder/layout.txt" || fail "no dialog in $folder (see $folder/program.out)"
  cat "$folder/layout.txt"
  grep -qx 'title=ZEMK R4 B Update 1.0.1' "$folder/layout.txt" || fail "title"
  grep -q '^status=Push the Update button.	pos=0	max=0	update=1	close=1$' "$folder/layout.txt" ||
    fail "the dialog's first state"
  # Template order is tab order: Close first, then Update.
  grep '^tabstop' "$folder/layout.txt" | sed 's/^tabstop id=\([0-9]*\).*/\1/' | paste -sd, - | grep -qx '2,1' ||
    fail "tab order"
  grep -q '^tabstop id=2 class=Button style=5001000[01] ' "$folder/layout.txt" || fail "Close button"
  # Opened in the middle of the work area, as a standard dialog (DS_CENTER).
  set -- $(sed -n 's/^window=//p' "$folder/layout.txt") $(sed -n 's/^workarea=//p' "$folder/layout.txt")
  [ $# -eq 8 ] || fail "no window or work area rectangle"
  dx=$(($1 * 2 + $3 - $5 * 2 - $7))
  dy=$(($2 * 2 + $4 - $6 * 2 - $8))
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] ||
    fail "the dialog at $1,$2 (${3}x$4) is not centred on the work area $5,$6 (${7}x$8)"
  set -- $(sed -n 's/^update_center=//p' "$folder/layout.txt")
  xdotool mousemove "$1" "$2" click 1
}

# Clicks Close and waits for the dialog program to end with status 0.
close_dialog() {
  folder=$1
  set -- $(sed -n 's/^close_center=//p' "$folder/layout.txt")
  xdotool mousemove "$1" "$2" click 1
  wait "$GUI_PID" || fail "the dialog program ended with status $? in $folder"
}

# --- the console program, beside the dialog (its passes mostly wait) ---
(
  mkdir -p "$WORK/cli-ok" "$WORK/cli-fault"
  cd "$WORK/cli-ok"
  status=0
  wine64 "$CLI" --simulate --sim-box departure=900 >out.txt 2>err.txt || status=$?
  echo "$status" >status.txt
  cd "$WORK/cli-fault"
  status=0
  wine64 "$CLI" --simulate --sim-box departure=900 --sim-fault 'FLW2.blockend@0#every=crc' >out.txt 2>err.txt ||
    status=$?
  echo "$status" >status.txt
  mkdir -p "$WORK/cli-status"
  cd "$WORK/cli-status"
  status=0
  wine64 "$CLI" --status --simulate --sim-box loader >out.txt 2>err.txt || status=$?
  echo "$status" >status.txt
) &
CLI_PID=$!
(
  mkdir -p "$WORK/cli-all"
  cd "$WORK/cli-all"
  status=0
  wine64 "$CLI" --all --simulate=4 --sim-box departure=900 --sim-fault 'SIM0002:FLW2.blockend@0#every=crc' \
    --report report.json >out.txt 2>err.txt || status=$?
  echo "$status" >status.txt
) &
ALL_PID=$!

# --- 1. a successful update in the dialog ---
OK="$WORK/dialog-ok"
start_dialog "$OK" --simulate --sim-box departure=900
# A picture once the FPGA image is a third written.
probe watch 'Updating FPGA.' 240000 333 >"$OK/states-1.txt" || fail "no FPGA stage in the dialog"
set -- $(sed -n 's/^window=//p' "$OK/states-1.txt")
import -display "$DISPLAY" -window root "$WORK/screen.png"
convert "$WORK/screen.png" -crop "${3}x${4}+${1}+${2}" +repage "$SHOT"
echo "picture of the dialog: $SHOT"
# A close request during the pass neither blocks the dialog nor cuts the
# pass short: the dialog stays, answers and shows the rest of the pass.
probe close 1000 >/dev/null || fail "cannot post WM_CLOSE"
# After success: Update disabled, Close enabled. (Under wine the dialog's
# queue may lag behind the worker; the final state comes last.)
probe watch 'Update succeeded.' 240000 0 01 >"$OK/states-2.txt" ||
  fail "the update did not end as 'Update succeeded.' with Update disabled and Close enabled (see $OK)"
grep -q 'does not answer' "$OK/states-2.txt" && fail "the dialog did not answer after WM_CLOSE during the pass"
cat "$OK/states-1.txt" "$OK/states-2.txt" | grep '^status=' >"$OK/states.txt"
cat "$OK/states.txt"
grep -q '	update=0	close=0$' "$OK/states.txt" || fail "the buttons were never both disabled during the pass"
grep -q '^status=Updating FPGA.	.*	update=0	close=0$' "$OK/states.txt" || fail "buttons during the FPGA stage"
ls "$OK"/*.log >/dev/null 2>&1 && fail "a log file after a successful update"
close_dialog "$OK"

# --- 2. an FPGA stage that fails ---
BAD="$WORK/dialog-fault"
start_dialog "$BAD" --simulate --sim-box departure=900 --sim-fault 'FLW2.blockend@0#every=crc'
probe watch 'Error: Updating FPGA.' 240000 0 11 >"$BAD/states.txt" ||
  fail "the update did not end as 'Error: Updating FPGA.' with both buttons enabled (see $BAD)"
grep '^status=' "$BAD/states.txt"
grep -q '	update=0	close=0$' "$BAD/states.txt" || fail "the buttons were never both disabled during the pass"
LOG="$BAD/ZEMKRUpdate-SIM0001.log"
# Saved by the same handler that enabled the buttons, just after.
tries=0
until [ -s "$LOG" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 50 ] || fail "no device log $LOG after the failure"
  sleep 0.1
done
lines=$(wc -l <"$LOG")
crlf=$(grep -c "$(printf '\r')\$" "$LOG" || true)
[ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] || fail "the log's lines do not all end in CR LF ($crlf of $lines)"
echo "device log: $lines lines, each ending in CR LF"
close_dialog "$BAD"

# --- 3. the console program ---
wait "$CLI_PID" || fail "the console runs"
cat "$WORK/cli-ok/out.txt"
[ "$(cat "$WORK/cli-ok/status.txt")" = 0 ] || fail "console: exit status $(cat "$WORK/cli-ok/status.txt"), not 0"
tr -d '\r' <"$WORK/cli-ok/out.txt" | grep -qx 'Update succeeded.' || fail "console: no 'Update succeeded.'"
ls "$WORK/cli-ok"/*.log >/dev/null 2>&1 && fail "console: a log file after a successful update"
tr -d '\r' <"$WORK/cli-ok/out.txt" | grep -qx 'waited 15 s for the box to restart' || fail "console: no wait lines"
tr -d '\r' <"$WORK/cli-ok/err.txt" | grep -qx 'Pass time: [0-9]* s' || fail "console: no pass time"
cat "$WORK/cli-status/out.txt"
[ "$(cat "$WORK/cli-status/status.txt")" = 0 ] ||
  fail "console --status: exit status $(cat "$WORK/cli-status/status.txt"), not 0"
tr -d '\r' <"$WORK/cli-status/out.txt" | grep -q "^SIM0001	1	loader	0\.1\.0	-	yes (it runs its loader)\$" ||
  fail "console --status: no line of the box in its loader"
[ "$(cat "$WORK/cli-fault/status.txt")" = 1 ] ||
  fail "console with the fault: exit status $(cat "$WORK/cli-fault/status.txt"), not 1"
tr -d '\r' <"$WORK/cli-fault/out.txt" | grep -qx 'Error: Updating FPGA.' || fail "console: no 'Error: Updating FPGA.'"
[ -s "$WORK/cli-fault/ZEMKRUpdate-SIM0001.log" ] || fail "console: no device log after the failure"
wait "$ALL_PID" || fail "the console run of four boxes"
tr -d '\r' <"$WORK/cli-all/out.txt" | grep -v '^\[' || true
[ "$(cat "$WORK/cli-all/status.txt")" = 1 ] ||
  fail "console --all: exit status $(cat "$WORK/cli-all/status.txt"), not 1"
for box in SIM0001 SIM0003 SIM0004; do
  tr -d '\r' <"$WORK/cli-all/out.txt" | grep -qx "\[$box\] Update succeeded." || fail "console --all: $box did not succeed"
done
tr -d '\r' <"$WORK/cli-all/out.txt" | grep -qx '\[SIM0002\] Error: Updating FPGA.' || fail "console --all: SIM0002 did not fail"
[ "$(cd "$WORK/cli-all" && ls -- *.log)" = ZEMKRUpdate-SIM0002.log ] || fail "console --all: log files $(ls "$WORK/cli-all")"
[ "$(grep -c '"result": "succeeded"' "$WORK/cli-all/report.json")" = 3 ] || fail "console --all: the report"

# --- 4. the registry ---
registry_keys >"$WORK/registry-after.txt"
diff "$WORK/registry-before.txt" "$WORK/registry-after.txt" || fail "registry keys were created"
wine64 reg query 'HKCU\Software\Local AppWizard-Generated Applications' >/dev/null 2>&1 &&
  fail "the company key exists"

echo "all passed in $(($(date +%s) - start)) s"
