/*
 * Builds the events that begin a run, end a box's pass and end a run. run-started describes the
 * tool, the release it targets and its embedded images as nested JSON built with JsonFields and
 * added through Raw. EmitOutcome turns a BoxPassRecord into fields and counts its result in the
 * stream. EmitRunEnded reads those counts back and reports one for every result in kResults, zero
 * where none occurred.
 */
#include "app/events/RunEvents.h"

#include <cstdio>

#include "app/pass/EmbeddedImages.h"
#include "app/pass/ToolNames.h"
#include "device/ReleaseNumber.h"
#include "res/images/ImageOrigin.h"

namespace {

// The summary's texts, where "-" stands for none.
std::string OrEmpty(const std::string& text) { return text == "-" ? std::string() : text; }

// One object per embedded image, with null bytes and crc32 when the image is absent and null
// version when it has none.
std::string ImagesJson() {
    std::string json = "[";
    for (const EmbeddedImageFacts& image : EmbeddedImages()) {
        char crc[16];
        // Eight lowercase hex digits, zero-padded: 0x1a2b becomes 00001a2b.
        std::snprintf(crc, sizeof crc, "%08x", image.crc32);
        JsonFields fields;
        fields.Text("name", image.label);
        if (image.present) {
            fields.Number("bytes", image.size).Text("crc32", crc);
        } else {
            fields.Null("bytes").Null("crc32");
        }
        fields.TextOrNull("version", image.version ? VersionNumberText(*image.version) : std::string());
        // A size above 1 means an object already follows the opening bracket, so a comma is
        // needed.
        json += (json.size() > 1 ? ", {" : "{") + fields.Json() + "}";
    }
    return json + "]";
}

std::string TargetReleaseJson() {
    char version[32];
    std::snprintf(version, sizeof version, "%u.%u.%u", kThisRelease.major, kThisRelease.minor, kThisRelease.patch);
    JsonFields fields;
    fields.Number("targetCode", kThisRelease.target).Text("version", version);
    return "{" + fields.Json() + "}";
}

// run-ended's counts: every result, 0 where none.
struct CountedResult {
    const char* result;  // as the outcome says it
    const char* key;     // its count's field
};
constexpr CountedResult kResults[] = {{"succeeded", "succeeded"},  {"failed", "failed"},   {"up to date", "upToDate"},
                                      {"not opened", "notOpened"}, {"refused", "refused"}, {"absent", "absent"},
                                      {"stopped", "stopped"}};

}  // namespace

EventBox EventBoxOf(const BoxPassRecord& record) { return EventBox{record.serial, record.port}; }

void EmitRunStarted(EventStream& events, const std::string& mode) {
    JsonFields fields;
    fields.Text("tool", kToolProgram)
        .Text("toolVersion", kToolVersion)
        .Text("mode", mode)
        .Raw("targetRelease", TargetReleaseJson())
        .Raw("images", ImagesJson())
        .Bool("standInImages", kStandInImages);
    events.Emit("run-started", fields);
}

void EmitOutcome(EventStream& events, const BoxPassRecord& record, bool aboutBox) {
    const std::string result = ResultName(record.result);
    // Seconds are given only for a record with a start time in a nonzero year and a result other
    // than Pending; otherwise they are null.
    const bool ran = record.startTime.year != 0 && record.result != BoxPassRecord::Result::Pending;
    JsonFields fields;
    fields.Text("result", result)
        .TextOrNull("failedStage", record.failedStage)
        .TextOrNull("failureReason", record.failureReason)
        .TextOrNull("nextStep", record.nextStep);
    if (ran) {
        fields.Seconds("seconds", record.Seconds());
    } else {
        fields.Null("seconds");
    }
    fields.TextOrNull("mainProgramBefore", OrEmpty(VersionText(record.versionBefore)))
        .TextOrNull("mainProgramAfter", OrEmpty(VersionText(record.versionAfter)))
        .TextOrNull("releaseBefore", OrEmpty(ReleaseText(record.releaseBefore)))
        .TextOrNull("releaseAfter", OrEmpty(ReleaseText(record.releaseAfter)))
        .TextOrNull("logFile", record.logFile);
    // Counted apart from Emit, so run-ended counts this result even if the stream leaves the
    // outcome event out.
    events.CountOutcome(result);
    const EventBox box = EventBoxOf(record);
    events.Emit("outcome", aboutBox ? &box : nullptr, fields);
}

void EmitRunEnded(EventStream& events, int exitStatus, size_t boxes) {
    const std::map<std::string, size_t> outcomes = events.Outcomes();
    JsonFields counts;
    size_t counted = 0;
    for (const CountedResult& entry : kResults) {
        // Results missing from the stream count 0. Results not in kResults appear neither in
        // counts nor in the total.
        const auto found = outcomes.find(entry.result);
        const size_t count = found == outcomes.end() ? 0 : found->second;
        counted += count;
        counts.Number(entry.key, static_cast<int64_t>(count));
    }
    JsonFields fields;
    fields.Number("exitStatus", exitStatus)
        .Number("boxes", static_cast<int64_t>(boxes == 0 ? counted : boxes))
        .Raw("counts", "{" + counts.Json() + "}");
    events.Emit("run-ended", fields);
}
