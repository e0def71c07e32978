# Guest scenarios, sourced by /init with $only set (empty: all). Each scenario
# prints "VMTEST PASS <name>" or "VMTEST FAIL <name>: ..." itself; the host
# requires a PASS for every name in its list of scenarios.

scenario() {
  # scenario NAME: true when NAME is to run now; announces its start.
  if [ -n "$only" ] && [ "$only" != "$1" ]; then return 1; fi
  echo "vmtest: --- $1 at $(cut -d' ' -f1 /proc/uptime) s"
  return 0
}

# Runs a program with a time limit; its own markers tell the outcome, the
# time-out and a crash are reported here.
run_bounded() {
  name=$1; limit=$2; shift 2
  timeout "$limit" "$@"
  status=$?
  if [ $status -ge 124 ]; then
    echo "VMTEST FAIL $name: $1 ended with status $status (time-out or signal)"
  fi
  return $status
}

if scenario uhid-facts; then
  run_bounded uhid-facts 60 zemk-vmtest-uhid-facts
fi

if scenario raw-bench; then
  run_bounded raw-bench 60 zemk-vmtest-uhid-facts --bench
fi

# The simulated box behind /dev/uhid for one scenario: start_box NAME [OPTION...]
start_box() {
  box_name=$1; shift
  rm -f /tmp/box.ready
  timeout 280 zemk-uhid-box --name "$box_name" --ready /tmp/box.ready "$@" &
  box_pid=$!
  tries=0
  while [ ! -e /tmp/box.ready ] && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
  [ -e /tmp/box.ready ] || echo "VMTEST FAIL $box_name: the uhid box did not start"
}

stop_box() {
  kill -TERM "$box_pid" 2>/dev/null
  wait "$box_pid"
  box_status=$?
  [ $box_status -eq 0 ] || echo "VMTEST FAIL $box_name: the uhid box ended with status $box_status"
}

if scenario box-short-commands; then
  start_box box-short-commands
  run_bounded box-short-commands 60 zemk-vmtest-driver short-commands box-short-commands
  stop_box
fi

if scenario flw2-bench; then
  start_box flw2-bench
  run_bounded flw2-bench 120 zemk-vmtest-driver flw2-bench flw2-bench
  stop_box
fi

if scenario box-update-sequence; then
  start_box box-update-sequence --expect-images
  run_bounded box-update-sequence 200 zemk-vmtest-driver update-sequence box-update-sequence
  stop_box
fi

# The application itself, zemk-r4b-update --cli, against the uhid box: the
# whole pass with its real pauses, through Linux's HID stack. Its output goes
# to the console with the prefix "cli: ".
run_cli() {
  name=$1
  mkdir -p "/work/$name"
  cd "/work/$name" || return 1
  timeout 200 zemk-r4b-update --cli >"/tmp/$name.out" 2>&1
  cli_status=$?
  sed 's/^/cli: /' "/tmp/$name.out"
  cd /work
}

if scenario cli-update && command -v zemk-r4b-update >/dev/null; then
  start_box cli-update --expect-images
  run_cli cli-update
  stop_box
  ok=1
  [ $cli_status -eq 0 ] || { echo "VMTEST FAIL cli-update/exit-status: $cli_status"; ok=0; }
  grep -q 'Update succeeded\.' /tmp/cli-update.out ||
    { echo "VMTEST FAIL cli-update/status-text: no \"Update succeeded.\""; ok=0; }
  if ls /work/cli-update/*.log >/dev/null 2>&1; then
    echo "VMTEST FAIL cli-update/no-log-file: a log file was written after a successful pass"; ok=0
  fi
  [ $ok = 1 ] && echo "VMTEST PASS cli-update"
fi

if scenario cli-update-fails && command -v zemk-r4b-update >/dev/null; then
  # A persistent CRC error on the second FPGA block: three failed attempts.
  start_box cli-update-fails --fault-fpga-crc 1
  run_cli cli-update-fails
  stop_box
  ok=1
  [ $cli_status -eq 1 ] || { echo "VMTEST FAIL cli-update-fails/exit-status: $cli_status, expected 1"; ok=0; }
  grep -q 'Error: Updating FPGA\.' /tmp/cli-update-fails.out ||
    { echo "VMTEST FAIL cli-update-fails/status-text: no \"Error: Updating FPGA.\""; ok=0; }
  log=/work/cli-update-fails/ZEMKRUpdate-VMBOX0001.log
  if [ -f "$log" ]; then
    sed 's/^/cli-log: /' "$log"
    attempts=$(grep -c 'CRC error! ' "$log")
    [ "$attempts" = 3 ] || { echo "VMTEST FAIL cli-update-fails/three-attempts: $attempts CRC errors logged"; ok=0; }
    grep -q 'FPGA update failed\.' "$log" ||
      { echo "VMTEST FAIL cli-update-fails/log-text: no \"FPGA update failed.\" in the log file"; ok=0; }
  else
    echo "VMTEST FAIL cli-update-fails/log-file: $log was not written"; ok=0
  fi
  [ $ok = 1 ] && echo "VMTEST PASS cli-update-fails"
fi

# --- hostile boxes ---
# The tool's CPU time and wall time of one --cli run: busybox time writes
# "<elapsed> <user> <system>" (seconds) into /tmp/NAME.time.
run_cli_timed() {
  name=$1; limit=$2
  mkdir -p "/work/$name"
  cd "/work/$name" || return 1
  timeout "$limit" time -f "%e %U %S" -o "/tmp/$name.time" zemk-r4b-update --cli >"/tmp/$name.out" 2>&1
  cli_status=$?
  # The terminal output, control characters shown by od: the tool escapes a
  # box's text, so none may come through.
  sed 's/^/cli: /' "/tmp/$name.out" | tr -d '\000-\010\013-\037\177'
  cd /work
}

# True when the tool's CPU time (user + system) stayed below PERCENT of its
# wall time: a thread that spins shows close to 100.
cpu_below() {
  # busybox time puts "Command exited with non-zero status N" first.
  tail -n 1 "/tmp/$1.time" | awk -v limit="$2" '{ cpu = $2 + $3; wall = ($1 > 0.01 ? $1 : 0.01);
                       printf "vmtest: %s: %.2f s wall, %.2f s CPU (%.0f %%)\n", name, $1, cpu, 100 * cpu / wall;
                       exit !(100 * cpu / wall < limit || cpu < 0.5) }' name="$1"
}

# True when the tool's run took at most SECONDS of wall time.
wall_below() {
  tail -n 1 "/tmp/$1.time" | awk -v limit="$2" '{ exit !($1 <= limit) }'
}

# Files written since the marker outside the run's own folder and the
# scenario's files in /tmp; none may be there.
files_outside() {
  find / /tmp -xdev -newer /tmp/hostile.marker -type f 2>/dev/null |
    grep -v -e "^/work/$1/" -e '^/tmp/box.ready$' -e "^/tmp/$1\." -e '^/proc/' -e '^/sys/' -e '^/dev/' \
      -e '/zemk-r4b-update-[^/]*\.lock$' || true
}

# Waits up to 2 s for COUNT hidraw nodes: a new uhid device gets its node a
# moment after the box says it is ready (a box the kernel refuses gets none).
wait_for_nodes() {
  tries=0
  while [ "$(ls /sys/class/hidraw 2>/dev/null | wc -l)" -lt "$1" ] && [ $tries -lt 40 ]; do
    sleep 0.05; tries=$((tries + 1))
  done
  echo "vmtest: hidraw nodes: $(ls /sys/class/hidraw 2>/dev/null | tr '\n' ' ')"
}

if scenario hostile-lengths && command -v zemk-r4b-update >/dev/null; then
  # Report lengths the tool cannot use, each box with a serial that would
  # leave the folder, drive the terminal or forge a line of the kernel's if
  # taken as it is; the last one 63 bytes long, the most the kernel keeps.
  ok=1
  i=0
  for bytes in 0 1 2 129 4096; do
    i=$((i + 1))
    case $i in
      1) serial="../../etc/ZEMKRUpdate" ;;
      2) serial='a/b\c:*?"<>|..' ;;
      3) serial=$(printf '\033[2J\007\rX\nHID_ID=0003:00001234:00005678') ;;
      4) serial=".." ;;
      5) serial=$(printf 'S%.0s' $(seq 1 62)). ;;
    esac
    name=hostile-lengths-$bytes
    touch /tmp/hostile.marker
    sleep 1  # the marker's second is over: -newer sees only what comes after
    start_box "$name" --serial "$serial" --port "$i" --report-bytes "$bytes"
    wait_for_nodes 1
    run_cli_timed "$name" 30
    stop_box
    if [ $cli_status -ne 3 ]; then
      echo "VMTEST FAIL $name/exit-status: $cli_status, expected 3 (device not detected)"; ok=0
    fi
    if ! grep -q -e 'Unsupported report lengths: input [0-9]* bytes, output [0-9]* bytes' -e 'No ZEMK R4 B box was found' "/tmp/$name.out"; then
      echo "VMTEST FAIL $name/reason: neither the report lengths nor the absence named"; ok=0
    fi
    if grep -q "$(printf '\033')" "/tmp/$name.out"; then
      echo "VMTEST FAIL $name/escape: the box's escape character reached the terminal"; ok=0
    fi
    cpu_below "$name" 50 || { echo "VMTEST FAIL $name/cpu: the tool spent most of its time on the CPU"; ok=0; }
    wall_below "$name" 10 || { echo "VMTEST FAIL $name/time: the refusal took more than 10 s"; ok=0; }
    outside=$(files_outside "$name")
    if [ -n "$outside" ]; then
      echo "VMTEST FAIL $name/outside: written outside the current folder: $outside"; ok=0
    fi
    # Only the log file of the pass, named from the serial made safe.
    for f in "/work/$name"/* "/work/$name"/.*; do
      [ -e "$f" ] || continue
      base=${f##*/}
      case $base in
        .|..) ;;
        ZEMKRUpdate-*.log) echo "vmtest: $name: wrote $(echo "$base" | od -c | head -n 2 | tr -s ' ' | tr '\n' ' ')" ;;
        *) echo "VMTEST FAIL $name/file: unexpected file $(echo "$base" | od -c | head -n 1)"; ok=0 ;;
      esac
    done
  done
  [ $ok = 1 ] && echo "VMTEST PASS hostile-lengths"
fi

if scenario hostile-forged-id && command -v zemk-r4b-update >/dev/null; then
  # A device of another maker whose serial number holds a line feed and a
  # HID_ID line with this tool's IDs: the kernel copies it into the uevent as
  # it is. The tool must not take it for a box.
  start_box hostile-forged-id --forge-id-serial --port 7
  wait_for_nodes 1
  mkdir -p /work/hostile-forged-id && cd /work/hostile-forged-id || exit 1
  timeout 30 zemk-r4b-update --list >/tmp/hostile-forged-id.list 2>&1
  list_status=$?
  cd /work
  run_cli_timed hostile-forged-id 30
  stop_box
  sed 's/^/list: /' /tmp/hostile-forged-id.list | tr -d '\000-\010\013-\037\177'
  ok=1
  [ $list_status -eq 3 ] || { echo "VMTEST FAIL hostile-forged-id/list: --list ended with $list_status, expected 3 (no box)"; ok=0; }
  [ $cli_status -eq 3 ] || { echo "VMTEST FAIL hostile-forged-id/exit-status: $cli_status, expected 3"; ok=0; }
  grep -q 'No ZEMK R4 B box was found' /tmp/hostile-forged-id.out ||
    { echo "VMTEST FAIL hostile-forged-id/taken: the device was taken for a box"; ok=0; }
  [ $ok = 1 ] && echo "VMTEST PASS hostile-forged-id"
fi

if scenario hostile-twins-flood && command -v zemk-r4b-update >/dev/null; then
  # Two boxes with one serial number on two ports; the first one listed
  # floods its own input with reports of code 0 all through the pass. The
  # tool updates that box (and only it: its twin must see no report, also
  # while the box is away restarting) within its bounds, without spinning.
  touch /tmp/hostile.marker
  sleep 1
  start_box hostile-twin-a --serial VMTWIN01 --port 1 --expect-images --flood 1000
  twin_a=$box_pid
  start_box hostile-twin-b --serial VMTWIN01 --port 2 --expect-untouched
  twin_b=$box_pid
  wait_for_nodes 2
  run_cli_timed hostile-twins-flood 200
  box_pid=$twin_b; box_name=hostile-twin-b; stop_box
  box_pid=$twin_a; box_name=hostile-twin-a; stop_box
  ok=1
  if [ $cli_status -ne 0 ]; then
    echo "VMTEST FAIL hostile-twins-flood/exit-status: $cli_status"; ok=0
    sed 's/^/cli-log: /' /work/hostile-twins-flood/*.log | tail -n 40
  fi
  grep -q 'Update succeeded\.' /tmp/hostile-twins-flood.out ||
    { echo "VMTEST FAIL hostile-twins-flood/status-text: no \"Update succeeded.\""; ok=0; }
  cpu_below hostile-twins-flood 50 ||
    { echo "VMTEST FAIL hostile-twins-flood/cpu: the tool spent most of its time on the CPU"; ok=0; }
  # The pass's own pauses and the box's departures come to about 40 s.
  wall_below hostile-twins-flood 150 ||
    { echo "VMTEST FAIL hostile-twins-flood/time: the pass took more than 150 s"; ok=0; }
  outside=$(files_outside hostile-twins-flood)
  [ -z "$outside" ] || { echo "VMTEST FAIL hostile-twins-flood/outside: written outside the current folder: $outside"; ok=0; }
  [ $ok = 1 ] && echo "VMTEST PASS hostile-twins-flood"
fi

# --- several boxes at once ---
# Four uhid boxes updated by one `zemk-r4b-update --cli --all`; with
# FAULTY set (1..4), that box has a persistent CRC error on FPGA block 1.
# Each box checks its own memory on SIGTERM (NAME/boxN/box-memory).
run_all_boxes() {
  name=$1; faulty=$2
  pids=""
  for n in 1 2 3 4; do
    if [ "$n" = "$faulty" ]; then
      start_box "$name/box$n" --serial "VMALL000$n" --port "$n" --fault-fpga-crc 1
    else
      start_box "$name/box$n" --serial "VMALL000$n" --port "$n" --expect-images
    fi
    pids="$pids $box_pid"
  done
  wait_for_nodes 4
  mkdir -p "/work/$name"
  cd "/work/$name" || return 1
  timeout 250 zemk-r4b-update --cli --all --report report.json >"/tmp/$name.out" 2>&1
  cli_status=$?
  sed 's/^/cli: /' "/tmp/$name.out"
  cd /work
  n=0
  for pid in $pids; do
    n=$((n + 1)); box_pid=$pid; box_name="$name/box$n"; stop_box
  done
}

if scenario cli-all && command -v zemk-r4b-update >/dev/null; then
  run_all_boxes cli-all ""
  ok=1
  [ $cli_status -eq 0 ] || { echo "VMTEST FAIL cli-all/exit-status: $cli_status"; ok=0; }
  [ "$(grep -c '\] Update succeeded\.' /tmp/cli-all.out)" = 4 ] ||
    { echo "VMTEST FAIL cli-all/status-text: not four \"Update succeeded.\""; ok=0; }
  [ "$(grep -c '"result": "succeeded"' /work/cli-all/report.json)" = 4 ] ||
    { echo "VMTEST FAIL cli-all/report: not four boxes succeeded in report.json"; ok=0; }
  if ls /work/cli-all/*.log >/dev/null 2>&1; then
    echo "VMTEST FAIL cli-all/no-log-file: a log file was written after successful passes"; ok=0
  fi
  [ $ok = 1 ] && echo "VMTEST PASS cli-all"
fi

if scenario cli-all-one-fails && command -v zemk-r4b-update >/dev/null; then
  run_all_boxes cli-all-one-fails 3
  ok=1
  [ $cli_status -eq 1 ] || { echo "VMTEST FAIL cli-all-one-fails/exit-status: $cli_status, expected 1"; ok=0; }
  grep -q '^\[VMALL0003\] Error: Updating FPGA\.' /tmp/cli-all-one-fails.out ||
    { echo "VMTEST FAIL cli-all-one-fails/status-text: no \"[VMALL0003] Error: Updating FPGA.\""; ok=0; }
  for n in 1 2 4; do
    grep -q "^\[VMALL000$n\] Update succeeded\." /tmp/cli-all-one-fails.out ||
      { echo "VMTEST FAIL cli-all-one-fails/box$n: no \"Update succeeded.\""; ok=0; }
  done
  logs=$(ls /work/cli-all-one-fails/*.log 2>/dev/null | tr '\n' ' ')
  [ "$logs" = "/work/cli-all-one-fails/ZEMKRUpdate-VMALL0003.log " ] ||
    { echo "VMTEST FAIL cli-all-one-fails/log-file: log files: $logs"; ok=0; }
  grep -q 'FPGA update failed\.' /work/cli-all-one-fails/ZEMKRUpdate-VMALL0003.log 2>/dev/null ||
    { echo "VMTEST FAIL cli-all-one-fails/log-text: no \"FPGA update failed.\" in the log file"; ok=0; }
  [ $ok = 1 ] && echo "VMTEST PASS cli-all-one-fails"
fi
