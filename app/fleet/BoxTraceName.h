// The trace file of one box of several (--trace FILE with --all or several
// --serial): FILE with the box's serial number and port added before the
// extension, "wire.txt" -> "wire-SN0001-1.txt". Both fields are made safe as
// a log file's name is (log/LogFileName.h): no path separator, control
// character or ":" from the box or the port reaches the name.
//
// A station (--watch), where a box that leaves and comes back gets another
// pass, adds the pass's number in the run (its row in the summary, from 1),
// so that no pass's trace replaces another's: "wire-SN0001-1-7.txt".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/Text.h"

// `passNumber` 0: none in the name.
std::filesystem::path BoxTraceName(const std::filesystem::path& traceFile, const CString& serialNumber,
                                   const CString& port, size_t passNumber = 0);
