// --report FILE: the summary of several passes as JSON, one object per box:
//   {"boxes": [{"serial": "SN0001", "port": "1", "devicePath": "...",
//               "started": "2026-12-17T11:05:43", "ended": "...", "seconds": 35.2,
//               "result": "failed", "failedStage": "FPGA",
//               "mainProgramBefore": "5.0.9", "mainProgramAfter": "5.1.0",
//               "releaseBefore": "1.0.0", "releaseAfter": null,
//               "traceFile": "wire-SN0001-1.txt",
//               "logFile": "/home/u/ZEMKRUpdate-SN0001.log"}, ...]}
// Unknown values are null; a pass not yet ended (a report written during the
// run) is "running", with no end. Every string is JSON-escaped and valid
// UTF-8 (the serial number and the port come from the box).
#pragma once

#include <string>
#include <vector>

#include "app/terminal/BoxPassRecord.h"

// The report's text.
std::string PassReportJson(const std::vector<BoxPassRecord>& records);

// `text` as a JSON string literal, quotes included: ", \ and every C0
// control character and DEL escaped; each ill-formed UTF-8 part of `text`
// replaced by U+FFFD; other characters as they are (UTF-8).
std::string JsonString(const std::string& text);
