#!/usr/bin/env python3
"""Checks the reports of real runs against the report's schema.

Usage: check_report_schema.py SCHEMA SAMPLES_PROGRAM WORK_FOLDER

Runs SAMPLES_PROGRAM (zemk_report_samples) to write its reports into
WORK_FOLDER, validates each against SCHEMA (JSON Schema draft 2020-12) and
checks that each run is the one it stands for. Then makes wrong copies of a
report, one fault each, and fails when the schema accepts any of them: a
schema that lets a wrong field through checks nothing.

Exit status: 0 all good, 1 a report or the schema is wrong, 77 (skipped)
when python3-jsonschema is missing.
"""

import copy
import json
import os
import sys

import schema_samples


def results(report):
    return [box["result"] for box in report["boxes"]]


# Each sample, and what its run must show besides the schema.
SAMPLES = {
    "all.json": lambda r: len(r["boxes"]) == 4
    and sorted(results(r)) == ["failed", "succeeded", "succeeded", "succeeded"]
    and r["endTime"] is not None
    and all(box["traceFile"] for box in r["boxes"]),
    "all-at-start.json": lambda r: len(r["boxes"]) == 4
    and results(r) == ["running"] * 4
    and r["endTime"] is None,
    "station.json": lambda r: len(r["boxes"]) == 3
    and sorted(results(r)) == ["failed", "succeeded", "succeeded"]
    and r["endTime"] is not None,
    "station-start.json": lambda r: r["boxes"] == [] and r["endTime"] is None,
}


def set_field(path, value):
    def change(report):
        target = report
        for key in path[:-1]:
            target = target[key]
        target[path[-1]] = value

    return change


def drop_field(path):
    def change(report):
        target = report
        for key in path[:-1]:
            target = target[key]
        del target[path[-1]]

    return change


# Wrong copies of all.json: each must be refused.
FAULTS = {
    "schema number as text": set_field(["schema"], "1"),
    "seconds as text": set_field(["boxes", 0, "seconds"], "35.2"),
    "a result not in the list": set_field(["boxes", 0, "result"], "ok"),
    "a mode not in the list": set_field(["boxes", 0, "modeBefore"], "bootloader"),
    "a version with the mode in it": set_field(["boxes", 0, "versionBefore"], "loader 0.1.1"),
    "a time without its UTC offset": set_field(["startTime"], "2026-12-18T09:30:00"),
    "a box's time without its offset": set_field(["boxes", 0, "startTime"], "2026-12-18T09:30:00"),
    "an empty failure reason": set_field(["boxes", 0, "failureReason"], ""),
    "a CRC-32 in upper case": set_field(["images", 0, "crc32"], "ABCDEF01"),
    "stand-in images as text": set_field(["standInImages"], "true"),
    "a field no one knows": set_field(["boxes", 0, "colour"], "red"),
    "no nextStep": drop_field(["boxes", 0, "nextStep"]),
    "no host name": drop_field(["hostName"]),
    "a target code above 255": set_field(["targetRelease", "targetCode"], 256),
}


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 1
    schema_path, samples_program, folder = sys.argv[1:]
    validator = schema_samples.validator(schema_path)
    if not schema_samples.write_samples(samples_program, folder):
        return 1

    failed = False
    reports = {}
    for name, is_its_run in SAMPLES.items():
        with open(os.path.join(folder, name), encoding="utf-8") as file:
            report = json.load(file)
        reports[name] = report
        errors = sorted(validator.iter_errors(report), key=lambda e: list(e.absolute_path))
        for error in errors:
            print(f"{name}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
        if not is_its_run(report):
            print(f"{name}: not the run it stands for:\n{json.dumps(report, indent=2)}")
        failed |= bool(errors) or not is_its_run(report)
        print(f"{name}: {'valid' if not errors else 'INVALID'}, {len(report['boxes'])} boxes")

    for fault, make in FAULTS.items():
        wrong = copy.deepcopy(reports["all.json"])
        make(wrong)
        if validator.is_valid(wrong):
            print(f"the schema accepts a report with {fault}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
