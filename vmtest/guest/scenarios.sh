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
