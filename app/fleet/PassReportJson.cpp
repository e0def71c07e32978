/*
 * Builds the report's JSON text by hand. StartPassReportRun gathers the build's images, the host
 * name and the start time. PassReportJson writes the run's fields and then one object per box
 * record, passing every string through JsonString and writing each unknown value as null. The
 * whitespace layout is fixed, so each rewrite has the same shape.
 */
#include "app/fleet/PassReportJson.h"

#include <cstdio>

#include "app/pass/ToolNames.h"
#include "device/ReleaseNumber.h"
#include "platform/HostName.h"
#include "platform/Text.h"
#include "res/images/ImageOrigin.h"

namespace {

// The summary's texts, where "-" stands for none.
std::string OrNull(const std::string& text) { return text == "-" || text.empty() ? "null" : JsonString(text); }
// Outside words, taken as they are.
std::string TextOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

// An absent time, such as endTime while the run goes on, is null; otherwise the local time is
// written with its offset.
std::string TimeOrNull(const std::optional<platform::LocalTime>& time) {
    return time ? JsonString(TimeWithOffsetText(*time)) : std::string("null");
}

// What a VER answer tells: "main program" or "loader", and its "0.5.9".
std::string ModeOrNull(const std::optional<uint32_t>& version) {
    return version ? JsonString(ProgramKind(*version)) : std::string("null");
}
std::string VersionOrNull(const std::optional<uint32_t>& version) {
    return version ? JsonString(VersionNumberText(*version)) : std::string("null");
}

std::string ImagesJson(const std::vector<EmbeddedImageFacts>& images) {
    std::string json = "[";
    for (size_t i = 0; i < images.size(); ++i) {
        const EmbeddedImageFacts& image = images[i];
        char crc[16];
        // The CRC is written as a quoted, zero-padded, eight-digit lowercase hex string, e.g.
        // 0x1C291CA3 becomes "1c291ca3"; the 16-byte buffer holds these 10 characters and the NUL.
        std::snprintf(crc, sizeof crc, "\"%08x\"", image.crc32);
        json += i == 0 ? "\n    {" : ",\n    {";
        json += "\"name\": " + JsonString(image.label);
        // An image the build does not carry gets null bytes and crc32, so no size or checksum is
        // reported for it.
        json += ", \"bytes\": " + (image.present ? std::to_string(image.size) : std::string("null"));
        json += ", \"crc32\": " + std::string(image.present ? crc : "null");
        json += ", \"version\": " + VersionOrNull(image.version);
        json += "}";
    }
    // An empty list closes as []; otherwise the closing bracket gets its own indented line.
    return json + (images.empty() ? "]" : "\n  ]");
}

std::string RunJson(const PassReportRun& run) {
    char release[64];
    // targetCode is a bare number, and version is kThisRelease's major.minor.patch as one string.
    std::snprintf(release, sizeof release, "{\"targetCode\": %u, \"version\": \"%u.%u.%u\"}", kThisRelease.target,
                  kThisRelease.major, kThisRelease.minor, kThisRelease.patch);
    std::string json = "\"schema\": " + std::to_string(kPassReportSchema);
    json += ", \"tool\": " + JsonString(kToolProgram);
    json += ", \"toolVersion\": " + JsonString(kToolVersion);
    json += ",\n  \"targetRelease\": " + std::string(release);
    json += ",\n  \"images\": " + ImagesJson(run.images);
    json += ",\n  \"standInImages\": " + std::string(run.standInImages ? "true" : "false");
    json += ", \"hostName\": " + TextOrNull(run.hostName);
    json += ",\n  \"startTime\": " + TimeOrNull(run.startTime);
    json += ", \"endTime\": " + TimeOrNull(run.endTime);
    return json;
}

std::string BoxJson(const BoxPassRecord& record) {
    char seconds[32];
    // Formatted with three decimals, e.g. 35.2 gives 35.200, but written only once the pass has
    // ended.
    std::snprintf(seconds, sizeof seconds, "%.3f", record.Seconds());
    // A pass still running (a report written during the run) has no end yet.
    const bool ran = record.startTime.year != 0;
    // Ended needs both a start and a result other than Pending, so a running pass keeps all its
    // end fields null.
    const bool ended = ran && record.result != BoxPassRecord::Result::Pending;
    std::string json = "{\"serial\": " + JsonString(record.serial);
    json += ", \"port\": " + OrNull(record.port);
    json += ", \"devicePath\": " + OrNull(record.devicePath);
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
    // The fields added with schema 1 follow the older ones, which keep their order.
    json += ", \"startTime\": " + (ran ? TimeOrNull(record.startTime) : std::string("null"));
    json += ", \"endTime\": " + (ended ? TimeOrNull(record.endTime) : std::string("null"));
    json += ", \"modeBefore\": " + ModeOrNull(record.versionBefore);
    json += ", \"versionBefore\": " + VersionOrNull(record.versionBefore);
    json += ", \"modeAfter\": " + ModeOrNull(record.versionAfter);
    json += ", \"versionAfter\": " + VersionOrNull(record.versionAfter);
    json += ", \"failureReason\": " + TextOrNull(record.failureReason);
    json += ", \"nextStep\": " + TextOrNull(record.nextStep);
    return json + "}";
}

}  // namespace

PassReportRun StartPassReportRun() {
    // endTime stays unset here, so a report written now shows the run as still going.
    PassReportRun run;
    run.images = EmbeddedImages();
    run.standInImages = kStandInImages;
    run.hostName = platform::HostName();
    run.startTime = platform::CurrentClock().GetLocalTime();
    return run;
}

std::string PassReportJson(const PassReportRun& run, const std::vector<BoxPassRecord>& records) {
    std::string json = "{";
    json += RunJson(run);
    json += ",\n  \"boxes\": [";
    for (size_t i = 0; i < records.size(); ++i) {
        json += i == 0 ? "\n  " : ",\n  ";
        json += BoxJson(records[i]);
    }
    // The boxes array closes as ] after no records, else on a line of its own; the text always
    // ends with a newline.
    json += records.empty() ? "]}\n" : "\n]}\n";
    return json;
}
