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

}  // namespace

void AppendLogFileLine(std::string& out, const CString& line) {
    if (line.empty()) return;
    for (const wchar_t c : line) AppendChar(out, c);
    if (line.back() != L'\n') AppendChar(out, L'\n');
}
