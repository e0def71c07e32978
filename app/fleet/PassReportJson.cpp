#include "app/fleet/PassReportJson.h"

#include <cstdio>

#include "platform/Text.h"

namespace {

std::string OrNull(const std::string& text) { return text == "-" || text.empty() ? "null" : JsonString(text); }

}  // namespace

std::string JsonString(const std::string& text) {
    // JSON is UTF-8 text: each ill-formed part (a serial number in another
    // encoding, a byte cut from a sequence) becomes one U+FFFD.
    const std::string valid = platform::ToUtf8(platform::FromUtf8(text));
    std::string json = "\"";
    for (const char c : valid) {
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
        // A pass still running (a report written during the run) has no end yet.
        const bool ran = record.startTime.year != 0;
        const bool ended = ran && record.result != BoxPassRecord::Result::Pending;
        json += ", \"started\": " + (ran ? JsonString(TimeText(record.startTime)) : std::string("null"));
        json += ", \"ended\": " + (ended ? JsonString(TimeText(record.endTime)) : std::string("null"));
        json += ", \"seconds\": " + std::string(ended ? seconds : "null");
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
