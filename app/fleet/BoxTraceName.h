// The trace file of one box of several (--trace FILE with --all or several
// --serial): FILE with the box's serial number and port added before the
// extension, "wire.txt" -> "wire-SN0001-1.txt". Both fields are made safe as
// a log file's name is (log/LogFileName.h): no path separator, control
// character or ":" from the box or the port reaches the name.
#pragma once

#include <filesystem>
#include <string>

#include "platform/Text.h"

std::filesystem::path BoxTraceName(const std::filesystem::path& traceFile, const CString& serialNumber,
                                   const CString& port);
