// The name of a device's log file: "%s-%s.log" from the log name and the
// box's serial number, made safe for use as a plain file name.
#pragma once

#include <filesystem>

#include "platform/Text.h"

// The file name "<logName>-<serial>.log" in which every character of the two
// fields that could leave the current directory or that a file system refuses
// is replaced by "_": the path separators / and \, control characters,
// : * ? " < > | and the dots and spaces at the end of a field. An ordinary
// serial number such as "SN0001" gives "<logName>-SN0001.log" unchanged.
// Only the file name is changed; the log itself keeps the serial as it is.
CString SafeLogFileName(const CString& logName, const CString& serialNumber);

// One field of such a name made safe the same way (the serial number and the
// port in the name of a box's trace file).
CString SafeFileNamePart(const CString& field);

// The folder a device's log file is saved in (CDevice::SaveLogWithResult):
// empty, the default, is the current directory. The terminal modes set it
// from --log-dir before any pass starts and set it back when they are done;
// the dialog never sets it. Any thread.
void SetLogFileFolder(const std::filesystem::path& folder);
std::filesystem::path LogFileFolder();
