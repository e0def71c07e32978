// The bytes of the log file, an external interface of the tool: one byte per
// character (ISO 8859-1, "?" for anything above U+00FF) and CR LF for every
// line feed, on every platform, so the file reads the same wherever it lands.
#pragma once

#include <string>

#include "platform/Text.h"

// Appends the bytes of one stored log line to `out`. A line of length 0 adds
// nothing; any other line is ended by a line feed unless it already ends with
// one. Every line feed, also one inside the line, becomes CR LF; a CR of the
// line itself is kept as it is. Text such as "%" is written unchanged.
void AppendLogFileLine(std::string& out, const CString& line);
