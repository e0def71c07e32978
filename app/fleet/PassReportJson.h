// --report FILE: the summary of a run of several passes as JSON - the run
// (this build, the station, its start and end) and one object per box:
//   {"schema": 1, "tool": "zemk-r4b-update", "toolVersion": "1.0.1",
//    "targetRelease": {"targetCode": 17, "version": "1.0.1"},
//    "images": [{"name": "uCOM main program", "bytes": 81920,
//                "crc32": "1c291ca3", "version": "0.5.10"}, ...],
//    "standInImages": false, "hostName": "line-3",
//    "startTime": "2026-12-17T11:05:40+01:00", "endTime": null,
//    "boxes": [{"serial": "SN0001", "port": "1", "devicePath": "...",
//               "started": "2026-12-17T11:05:43", "ended": "...", "seconds": 35.2,
//               "result": "failed", "failedStage": "FPGA",
//               "mainProgramBefore": "0.5.9", "mainProgramAfter": "0.5.10",
//               "releaseBefore": "1.0.0", "releaseAfter": null,
//               "traceFile": "wire-SN0001-1.txt",
//               "logFile": "/home/u/ZEMKRUpdate-SN0001.log",
//               "startTime": "2026-12-17T11:05:43+01:00", "endTime": "...",
//               "modeBefore": "main program", "versionBefore": "0.5.9",
//               "modeAfter": "main program", "versionAfter": "0.5.10",
//               "failureReason": "...", "nextStep": "..."}, ...]}
// The schema is docs/report.schema.json (kPassReportSchema is its number),
// each field is described in app/README.md. Unknown values are null; a pass
// not yet ended (a report written during the run) is "running", with no end,
// as is the run. Every string is JSON-escaped and valid UTF-8 (the serial
// number, the port and the host name come from outside).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/events/JsonText.h"
#include "app/pass/EmbeddedImages.h"
#include "app/terminal/BoxPassRecord.h"
#include "platform/Clock.h"

// The report's "schema", the number of the schema it shares with the event
// stream (app/events/JsonText.h says when it changes). JsonString, which
// escapes every string of the report, is there too.
constexpr int kPassReportSchema = kJsonSchemaNumber;

// What the report says of the run besides its boxes.
struct PassReportRun {
    std::vector<EmbeddedImageFacts> images;  // this build's
    bool standInImages = false;              // the build carries stand-in images
    std::string hostName;                    // the station's; empty: not known
    platform::LocalTime startTime;
    std::optional<platform::LocalTime> endTime;  // none while the run goes on
};

// This build's images and the machine's name, started now (current clock).
PassReportRun StartPassReportRun();

// The report's text: the run, and one object per record (one record serves
// a single box's pass as well).
std::string PassReportJson(const PassReportRun& run, const std::vector<BoxPassRecord>& records);
