/*
 * Builds the texts the terminal modes share about a box. Text that comes from a box is run through
 * EscapeControlCharacters and then converted to UTF-8. File names are made full from the current
 * directory where that can be done, and fall back to the name as given when it cannot. The
 * log-save helpers turn a SaveLogResult into a one-sentence line, plus the full log when it could
 * not be saved.
 */
#include "app/terminal/BoxText.h"

#include <filesystem>
#include <system_error>

#include "app/pass/StatusTexts.h"
#include "device/Device.h"
#include "device/ReleaseNumber.h"
#include "platform/FileNames.h"

namespace {

// The file's full name: a log file is written to the current directory.
std::string WhereInCurrentDirectory(const CString& fileName) {
    // The error_code overloads report failure instead of throwing; a current directory that cannot
    // be read yields the bare file name.
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) return platform::ToUtf8(fileName);
    // With std::filesystem's operator/, an absolute file name replaces the directory rather than
    // being appended to it.
    return platform::ToUtf8(platform::PathText(directory / platform::PathFromText(fileName)));
}

}  // namespace

std::string TitleLine() {
    return platform::ToUtf8(platform::Format(status_text::kTitleFormat, kReleaseMajor, kReleaseMinor, kReleasePatch));
}

std::string Shown(const std::wstring& text) { return platform::ToUtf8(platform::EscapeControlCharacters(text)); }

// An empty text becomes "-", so a table column is never blank.
std::string ShownOrDash(const std::wstring& text) { return text.empty() ? "-" : Shown(text); }

const char* StageName(PassStage stage) {
    switch (stage) {
        case PassStage::Mcu:
            return "uCOM";
        case PassStage::Fpga:
            return "FPGA";
        case PassStage::SpiRom:
            return "SPIROM";
        case PassStage::UpdateMark:
            return "update mark";
        case PassStage::ReleaseNo:
            // ReleaseNo and any unlisted value share the final return.
            break;
    }
    return "Release No.";
}

std::string NoBoxText() { return "No ZEMK R4 B box was found on the USB bus"; }

// The serial arrives as UTF-8, so it is widened before Shown escapes it and converts it back.
std::string NoBoxWithSerialText(const std::string& serialNumber) {
    // As typed, with its control characters shown as \xNN like a box's own.
    return "No ZEMK R4 B box with serial number " + Shown(platform::FromUtf8(serialNumber)) +
           " was found on the USB bus";
}

std::string NoBoxLine(const std::string& serialNumber) {
    // An empty serial picks the generic sentence; either way the full stop is added here.
    return (serialNumber.empty() ? NoBoxText() : NoBoxWithSerialText(serialNumber)) + ".";
}

LogSaveText DescribeLogSave(const SaveLogResult& saved) {
    LogSaveText text;
    // `where` is filled in both cases, so a caller can name the file even when nothing was
    // written.
    text.written = saved.written;
    text.where = WhereInCurrentDirectory(saved.fileName);
    if (saved.written) {
        text.line = "The device log was appended to " + text.where;
    } else {
        // Without a reason from the platform, the problem is just the path.
        text.problem = saved.reason.empty() ? text.where : text.where + ": " + platform::ToUtf8(saved.reason);
        text.line = "The device log could not be written to " + text.problem + " (it stays in memory only)";
    }
    return text;
}

std::string TraceWentLine(const std::string& boxName, const std::string& traceFile) {
    std::error_code error;
    const std::filesystem::path given = platform::PathFromText(platform::FromUtf8(traceFile));
    // If the absolute path cannot be formed, the trace file's name is shown exactly as the tool
    // gave it.
    const std::filesystem::path full = std::filesystem::absolute(given, error);
    const std::string where = error ? traceFile : platform::ToUtf8(platform::PathText(full));
    return (boxName.empty() ? std::string("Trace") : "Trace of " + boxName) + ": " + where;
}

std::vector<std::string> UnsavedLogLines(const CDevice& box) {
    // The heading line comes first, then each log line escaped in its stored order.
    std::vector<std::string> lines{"The device log, which could not be saved:"};
    for (const CString& line : box.GetLogLines()) lines.push_back(Shown(line));
    return lines;
}
