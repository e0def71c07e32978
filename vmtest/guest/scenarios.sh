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
