#include "log/LogFileName.h"

#include <mutex>
#include <string_view>

namespace {

bool IsControl(wchar_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

bool IsRefused(wchar_t c) {
    return c == L'/' || c == L'\\' || IsControl(c) || std::wstring_view(L":*?\"<>|").find(c) != std::wstring_view::npos;
}

// A serial number comes from the box: it must not name another directory
// ("../x"), a device or an alternate stream, and a trailing dot or space would
// be dropped silently by some file systems, merging two boxes' logs.
CString SafeFileNameField(const CString& field) {
    CString safe = field;
    for (wchar_t& c : safe) {
        if (IsRefused(c)) c = L'_';
    }
    for (size_t i = safe.size(); i > 0 && (safe[i - 1] == L'.' || safe[i - 1] == L' '); --i) {
        safe[i - 1] = L'_';
    }
    return safe;
}

}  // namespace

CString SafeFileNamePart(const CString& field) { return SafeFileNameField(field); }

CString SafeLogFileName(const CString& logName, const CString& serialNumber) {
    return platform::Format(L"%s-%s.log", SafeFileNameField(logName), SafeFileNameField(serialNumber));
}

namespace {

std::mutex g_logFolderLock;
std::filesystem::path g_logFolder;  // guarded by g_logFolderLock

}  // namespace

void SetLogFileFolder(const std::filesystem::path& folder) {
    const std::lock_guard<std::mutex> lock(g_logFolderLock);
    g_logFolder = folder;
}

std::filesystem::path LogFileFolder() {
    const std::lock_guard<std::mutex> lock(g_logFolderLock);
    return g_logFolder;
}
