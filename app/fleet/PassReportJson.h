// --report FILE: the summary of several passes as JSON, one object per box:
//   {"boxes": [{"serial": "SN0001", "port": "1", "devicePath": "...",
//               "started": "2026-12-17T11:05:43", "ended": "...", "seconds": 35.2,
//               "result": "failed", "failedStage": "FPGA",
//               "mainProgramBefore": "5.0.9", "mainProgramAfter": "5.1.0",
//               "releaseBefore": "1.0.0", "releaseAfter": null,
//               "traceFile": "wire-SN0001-1.txt",
//               "logFile": "/home/u/ZEMKRUpdate-SN0001.log"}, ...]}
// Unknown values are null. Every string is JSON-escaped (the serial number
// and the port come from the box).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/terminal/BoxPassRecord.h"

// The report's text.
std::string PassReportJson(const std::vector<BoxPassRecord>& records);

// `text` as a JSON string literal, quotes included: ", \ and every control
// character escaped; other bytes (UTF-8) as they are.
std::string JsonString(const std::string& text);

// Writes the report to `fileName`, opened the safe way of
// platform/WritableFile.h. False, with `reason`, when it could not be written whole.
bool WritePassReport(const std::filesystem::path& fileName, const std::vector<BoxPassRecord>& records,
                     std::wstring* reason);
