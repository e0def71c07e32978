// The device log: timestamped lines in memory, appended to the log file by
// SaveLog. The reader thread never logs; commands may log while holding the
// response lock, so m_logLock is always the inner lock.
#include <string>

#include "device/Device.h"
#include "log/ExclusiveAppendFile.h"
#include "log/LogFileName.h"
#include "log/LogFileText.h"
#include "log/LogTexts.h"
#include "platform/FileNames.h"

void CDevice::AppendLogLine(const CString& message) {
    const platform::LocalTime now = platform::CurrentClock().GetLocalTime();
    const CString stamp =
        platform::Format(log_text::kTimestampFormat, now.year, now.month, now.day, now.hour, now.minute, now.second);
    CString line = platform::Format(log_text::kLineFormat, stamp, message);

    std::lock_guard<std::mutex> lock(m_logLock);
    m_logLines.push_back(std::move(line));
    if (m_logLines.size() > MaxLogLines) m_logLines.pop_front();
}

std::deque<CString> CDevice::GetLogLines() const {
    std::lock_guard<std::mutex> lock(m_logLock);
    return m_logLines;
}

void CDevice::SaveLog() { (void)SaveLogWithResult(); }

SaveLogResult CDevice::SaveLogWithResult() {
    SaveLogResult result;
    result.fileName = SafeLogFileName(m_strLogName, m_strSerialNumber);
    const std::filesystem::path folder = LogFileFolder();
    if (!folder.empty()) result.fileName = platform::PathText(folder / platform::PathFromText(result.fileName));

    // Held through open, write, close and emptying: a line logged meanwhile
    // becomes the first line of the next log instead of being lost.
    std::lock_guard<std::mutex> lock(m_logLock);
    ExclusiveAppendFile file;
    if (!file.Open(platform::PathFromText(result.fileName), &result.reason)) return result;  // every line stays
    result.opened = true;

    std::string bytes;
    for (const CString& line : m_logLines) AppendLogFileLine(bytes, line);
    // The lines leave memory only once all of them are in the file. Otherwise
    // (a full disk, a file-size limit, an error on closing) the file goes back
    // to its length before this save, so the next save writes the lines again
    // with no torn copy in front of them.
    if (!file.Write(bytes, &result.reason) || !file.Close(&result.reason)) {
        if (!file.CutBack()) result.reason += L"; the part written could not be removed again";
        return result;
    }
    m_logLines.clear();
    result.written = true;
    return result;
}
