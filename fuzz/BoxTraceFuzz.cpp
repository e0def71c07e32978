// The wire-trace reader of the replayed box (--sim-replay) and the replay's
// checks, fed with arbitrary files.
//
// Properties: no exception; a refused trace says why, naming a line that the
// text has; an accepted trace holds events in line order, with times that
// never go backwards and requests of the box's own output report length;
// replaying its own requests never crashes, and a stopped replay names a
// line of the trace.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "sim/BoxTrace.h"
#include "sim/TraceReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto trace = std::make_shared<sim::BoxTrace>();
    std::string error;
    if (!sim::ParseBoxTrace(text, *trace, error)) {
        FUZZ_CHECK(error.rfind("line ", 0) == 0, "a refused trace without the line that breaks it");
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        FUZZ_CHECK(std::stoull(error.substr(5)) <= lines, "a refused trace names a line it does not have");
        return 0;
    }
    size_t lastLine = 1;
    uint64_t lastMs = 0;
    for (const sim::TraceEvent& event : trace->events) {
        FUZZ_CHECK(event.line > lastLine, "events out of line order");
        FUZZ_CHECK(event.ms >= lastMs, "a time that goes backwards");
        if (event.kind == sim::TraceEvent::Kind::Out) {
            FUZZ_CHECK(event.report.size() == trace->box.outputReportLength, "a request of another length");
        }
        if (event.kind == sim::TraceEvent::Kind::In) {
            FUZZ_CHECK(event.report.size() <= trace->box.inputReportLength, "an answer longer than the box's");
        }
        lastLine = event.line;
        lastMs = event.ms;
    }
    sim::TraceReplay replay(trace);
    for (const sim::TraceEvent& event : trace->events) {
        if (event.kind != sim::TraceEvent::Kind::Out) continue;
        const sim::ReplayStep step = replay.Take(event.report.data(), event.report.size());
        if (!step.difference.empty()) {
            FUZZ_CHECK(step.difference.find("line ") != std::string::npos, "a difference without its line");
            FUZZ_CHECK(!step.written, "a differing request was written");
            FUZZ_CHECK(replay.Difference() == step.difference, "the replay forgot its first difference");
        }
    }
    return 0;
}
