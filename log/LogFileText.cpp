/*
 * Turns one stored log line into the file's bytes. Each character is handled in turn, and a
 * surrogate pair is collapsed so that it yields a single "?". A line feed is added when the line
 * lacks one.
 */
#include "log/LogFileText.h"

namespace {

void AppendChar(std::string& out, wchar_t c) {
    if (c == L'\n') {
        out += "\r\n";
    } else if (static_cast<uint32_t>(c) <= 0xFF) {
        out += static_cast<char>(static_cast<unsigned char>(c));
    } else {
        out += '?';
    }
}

bool IsHighSurrogate(wchar_t c) { return static_cast<uint32_t>(c) >= 0xD800 && static_cast<uint32_t>(c) <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return static_cast<uint32_t>(c) >= 0xDC00 && static_cast<uint32_t>(c) <= 0xDFFF; }

}  // namespace

void AppendLogFileLine(std::string& out, const CString& line) {
    // Returning here also keeps line.back() below from reading an empty string.
    if (line.empty()) return;
    for (size_t i = 0; i < line.size(); ++i) {
        // A character above U+FFFF is one "?", also where wchar_t holds it as
        // a surrogate pair (Windows).
        if (IsHighSurrogate(line[i]) && i + 1 < line.size() && IsLowSurrogate(line[i + 1])) ++i;
        AppendChar(out, line[i]);
    }
    if (line.back() != L'\n') AppendChar(out, L'\n');
}
