#!/usr/bin/env python3
"""Checks the event streams of real runs (--json) against the schema.

Usage: check_event_schema.py SCHEMA SAMPLES_PROGRAM WORK_FOLDER

Runs SAMPLES_PROGRAM (zemk_event_samples) to write its streams into
WORK_FOLDER, checks that each line is one JSON object valid against SCHEMA's
$defs/event (JSON Schema draft 2020-12), that each stream is framed by
run-started and run-ended with its times in order, and that each is the run
it stands for. Then makes wrong copies of events, one fault each, and fails
when the schema accepts any of them.

Exit status: 0 all good, 1 a stream or the schema is wrong, 77 (skipped)
when python3-jsonschema is missing.
"""

import copy
import json
import os
import sys

import schema_samples


def named(events, name):
    return [event for event in events if event["event"] == name]


def outcomes(events):
    return sorted((event.get("serial"), event["result"]) for event in named(events, "outcome"))


def cli_success(events):
    kinds = [event["event"] for event in events]
    return (
        outcomes(events) == [("SIM0001", "succeeded")]
        and kinds.index("pass-started") < kinds.index("status") < kinds.index("outcome")
        and named(events, "run-ended")[0]["exitStatus"] == 0
        and any(e["state"] == "succeeded" and e["percent"] == 100 for e in named(events, "stage-progress"))
        and {e["awaited"] for e in named(events, "wait-ended")} == {"restart", "loader", "main program"}
    )


def cli_failure(events):
    outcome = named(events, "outcome")[0]
    return (
        outcomes(events) == [("SIM0001", "failed")]
        and outcome["failedStage"] == "FPGA"
        and outcome["failureReason"]
        and outcome["nextStep"]
        and outcome["logFile"]
        and [e["attempt"] for e in named(events, "block-retried")] == [1, 2]
        and named(events, "run-ended")[0]["exitStatus"] == 1
    )


def all_boxes(events):
    ended = named(events, "run-ended")[0]
    return (
        outcomes(events)
        == [("SIM0001", "succeeded"), ("SIM0002", "succeeded"), ("SIM0003", "failed"), ("SIM0004", "succeeded")]
        and len(named(events, "box-seen")) == 4
        and ended["exitStatus"] == 1
        and ended["counts"]["succeeded"] == 3
        and ended["counts"]["failed"] == 1
    )


def station(events):
    return (
        outcomes(events) == [("SN0001", "succeeded"), ("SN0002", "succeeded"), ("SN0003", "failed")]
        and sorted(e["serial"] for e in named(events, "box-seen")) == ["SN0001", "SN0002", "SN0003"]
        and sorted(e["serial"] for e in named(events, "box-left")) == ["SN0002", "SN0003"]
        and named(events, "run-ended")[0]["exitStatus"] == 1
    )


def doctor_loader(events):
    checks = named(events, "check")
    loader = [e for e in checks if e["check"] == "loader"]
    return (
        named(events, "run-started")[0]["mode"] == "doctor"
        and len(loader) == 1
        and loader[0]["serial"] == "SIM0001"
        and loader[0]["verdict"] == "blocks"
        and "--recover" in loader[0]["fix"]
        and all(e["fix"] is None for e in checks if e["verdict"] != "blocks")
        and named(events, "run-ended")[0]["exitStatus"] == 1
        and named(events, "run-ended")[0]["boxes"] == 1
    )


SAMPLES = {
    "doctor-loader.jsonl": doctor_loader,
    "cli-success.jsonl": cli_success,
    "cli-failure.jsonl": cli_failure,
    "all.jsonl": all_boxes,
    "station.jsonl": station,
}


def first(events, name):
    return next(event for event in events if event["event"] == name)


def changed(name, change):
    def make(events):
        event = copy.deepcopy(first(events, name))
        change(event)
        return event

    return make


def drop(name, field):
    return changed(name, lambda event: event.pop(field))


def put(name, field, value):
    return changed(name, lambda event: event.__setitem__(field, value))


# Wrong copies of events of cli-failure.jsonl: each must be refused.
FAULTS = {
    "an event no one knows": put("status", "event", "state"),
    "a schema number as text": put("status", "schema", "1"),
    "a time without milliseconds": put("status", "time", "2026-12-18T09:30:00+01:00"),
    "a time without its offset": put("status", "time", "2026-12-18T09:30:00.000"),
    "a status without its text": drop("status", "text"),
    "a serial without its port": drop("status", "port"),
    "a percent above 100": put("stage-progress", "percent", 101),
    "a stage not in the list": put("stage-progress", "stage", "EEPROM"),
    "a result not in the list": put("outcome", "result", "ok"),
    "an outcome without its next step": drop("outcome", "nextStep"),
    "a wait's end without how": drop("wait-ended", "how"),
    "a block retried as block 0": put("block-retried", "block", 0),
    "a field no one knows": put("outcome", "colour", "red"),
    "a run's end without counts": drop("run-ended", "counts"),
    "a check with another verdict": lambda events: {
        "schema": 1, "event": "check", "time": "2026-12-18T09:30:00.000+01:00",
        "check": "udev-rule", "verdict": "maybe", "found": "x", "fix": None,
    },
}

GOOD_CHECK = {
    "schema": 1, "event": "check", "time": "2026-12-18T09:30:00.000+01:00", "serial": "SN0001", "port": "1",
    "check": "udev-rule", "verdict": "blocks", "found": "no rule", "fix": "install the rule",
}


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 1
    schema_path, samples_program, folder = sys.argv[1:]
    # The same document, its root the event.
    validator = schema_samples.validator(schema_path, "#/$defs/event")
    if not schema_samples.write_samples(samples_program, folder):
        return 1

    failed = False
    streams = {}
    for name, is_its_run in SAMPLES.items():
        with open(os.path.join(folder, name), encoding="utf-8") as file:
            lines = file.read().split("\n")
        if lines[-1] != "":
            print(f"{name}: the last line has no line feed")
            failed = True
        events = []
        for number, line in enumerate(lines[:-1], 1):
            try:
                event = json.loads(line)
            except json.JSONDecodeError as error:
                print(f"{name}:{number}: not JSON: {error}: {line}")
                failed = True
                continue
            errors = list(validator.iter_errors(event))
            for error in errors:
                print(f"{name}:{number}: {error.message[:300]}")
            failed |= bool(errors)
            events.append(event)
        streams[name] = events
        kinds = [event["event"] for event in events]
        times = [event["time"] for event in events]
        framed = kinds[:1] == ["run-started"] and kinds[-1:] == ["run-ended"]
        # One offset per run: the times sort as text.
        ordered = times == sorted(times)
        if not framed or not ordered or not is_its_run(events):
            print(f"{name}: not the run it stands for (framed {framed}, times in order {ordered}):")
            print("\n".join(lines))
            failed = True
        print(f"{name}: {len(events)} events")

    if not validator.is_valid(GOOD_CHECK):
        print("the schema refuses a --doctor check event")
        failed = True
    for fault, make in FAULTS.items():
        wrong = make(streams["cli-failure.jsonl"])
        if validator.is_valid(wrong):
            print(f"the schema accepts an event with {fault}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
