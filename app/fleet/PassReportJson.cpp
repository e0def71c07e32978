#include "app/fleet/PassReportJson.h"

#include <cstdio>

#include "platform/WritableFile.h"

namespace {

std::string OrNull(const std::string& text) { return text == "-" || text.empty() ? "null" : JsonString(text); }

}  // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string PassReportJson(const std::vector<BoxPassRecord>& records) {
    std::string json = "{\"boxes\": [";
    for (size_t i = 0; i < records.size(); ++i) {
        const BoxPassRecord& record = records[i];
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", record.Seconds());
        json += i == 0 ? "\n  {" : ",\n  {";
        json += "\"serial\": " + JsonString(record.serial);
        json += ", \"port\": " + OrNull(record.port);
        json += ", \"devicePath\": " + OrNull(record.devicePath);
        const bool ran = record.startTime.year != 0;
        json += ", \"started\": " + (ran ? JsonString(TimeText(record.startTime)) : std::string("null"));
        json += ", \"ended\": " + (ran ? JsonString(TimeText(record.endTime)) : std::string("null"));
        json += ", \"seconds\": " + std::string(ran ? seconds : "null");
        json += ", \"result\": " + JsonString(ResultName(record.result));
        json += ", \"failedStage\": " + OrNull(record.failedStage);
        json += ", \"mainProgramBefore\": " + OrNull(VersionText(record.versionBefore));
        json += ", \"mainProgramAfter\": " + OrNull(VersionText(record.versionAfter));
        json += ", \"releaseBefore\": " + OrNull(ReleaseText(record.releaseBefore));
        json += ", \"releaseAfter\": " + OrNull(ReleaseText(record.releaseAfter));
        json += ", \"traceFile\": " + OrNull(record.traceFile);
        json += ", \"logFile\": " + OrNull(record.logFile);
        json += "}";
    }
    json += records.empty() ? "]}\n" : "\n]}\n";
    return json;
}

bool WritePassReport(const std::filesystem::path& fileName, const std::vector<BoxPassRecord>& records,
                     std::wstring* reason) {
    std::FILE* file = platform::OpenWritableFileFromStart(fileName, reason);
    if (file == nullptr) return false;
    const std::string json = PassReportJson(records);
    const bool written = std::fwrite(json.data(), 1, json.size(), file) == json.size();
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (written && flushed && closed) return true;
    if (reason != nullptr) *reason = L"the report could not be written whole";
    return false;
}
