// The wire-trace reader of the replayed box (--sim-replay) and the replay's
// checks, fed with arbitrary files.
//
// Properties: no exception; a refused trace says why, naming a line that the
// text has, and quotes no control character; read in pieces (as a file is,
// chunk by chunk, with a line cut anywhere), a trace gives what it gives read
// at once, and the reader holds no more than the start of one line between
// pieces; an accepted trace holds events in line order, with times that never
// go backwards and requests of the box's own output report length, a path
// without control characters, and no more than four times the bytes of its
// text beyond its first blocks; replaying its own requests never crashes, and
// a stopped replay names a line of the trace.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "platform/Text.h"
#include "sim/BoxTrace.h"
#include "sim/TraceReplay.h"

namespace {

bool SameEvents(const sim::BoxTrace& a, const sim::BoxTrace& b) {
    if (a.events.Size() != b.events.Size()) return false;
    for (size_t i = 0; i < a.events.Size(); ++i) {
        const sim::TraceEvent& x = a.events[i];
        const sim::TraceEvent& y = b.events[i];
        if (x.kind != y.kind || x.line != y.line || x.ms != y.ms || !std::ranges::equal(x.Report(), y.Report())) {
            return false;
        }
    }
    return a.box.path == b.box.path && a.box.serialNumber == b.box.serialNumber &&
           a.box.inputReportLength == b.box.inputReportLength && a.box.outputReportLength == b.box.outputReportLength;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto trace = std::make_shared<sim::BoxTrace>();
    std::string error;
    const bool accepted = sim::ParseBoxTrace(text, *trace, error);

    // The same text in pieces whose sizes come from its first byte.
    sim::BoxTrace pieces;
    std::string piecesError;
    {
        sim::BoxTraceReader reader(pieces);
        const size_t step = size == 0 ? 1 : 1 + data[0] % 61;
        bool ok = true;
        for (size_t at = 0; ok && at < size; at += step) {
            ok = reader.Feed(text.substr(at, step), piecesError);
            FUZZ_CHECK(reader.HeldBytes() <= 2 * sim::kMaxTraceLineChars, "the reader holds more than one line");
        }
        ok = ok && reader.Finish(piecesError);
        FUZZ_CHECK(ok == accepted, "read in pieces, the trace is taken otherwise");
        FUZZ_CHECK(piecesError == (accepted ? std::string() : error), "read in pieces, another error");
    }

    if (!accepted) {
        FUZZ_CHECK(error.rfind("line ", 0) == 0, "a refused trace without the line that breaks it");
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        FUZZ_CHECK(std::stoull(error.substr(5)) <= lines, "a refused trace names a line it does not have");
        const std::wstring shown = platform::FromUtf8(error);
        FUZZ_CHECK(std::none_of(shown.begin(), shown.end(), platform::IsControlCharacter),
                   "an error quotes a control character");
        return 0;
    }
    FUZZ_CHECK(SameEvents(*trace, pieces), "read in pieces, other events");
    FUZZ_CHECK(std::none_of(trace->box.path.begin(), trace->box.path.end(), platform::IsControlCharacter),
               "a path with a control character");
    const size_t firstBlocks = sim::BoxTrace::kEventsPerBlock * sizeof(sim::TraceEvent) + sim::ByteBlocks::kBlockBytes;
    FUZZ_CHECK(trace->HeldBytes() <= 4 * size + firstBlocks + 1024, "the trace holds more than four times its text");
    size_t lastLine = 1;
    uint64_t lastMs = 0;
    for (size_t i = 0; i < trace->events.Size(); ++i) {
        const sim::TraceEvent& event = trace->events[i];
        FUZZ_CHECK(event.line > lastLine, "events out of line order");
        FUZZ_CHECK(event.ms >= lastMs, "a time that goes backwards");
        if (event.kind == sim::TraceEvent::Kind::Out) {
            FUZZ_CHECK(event.reportLength == trace->box.outputReportLength, "a request of another length");
        }
        if (event.kind == sim::TraceEvent::Kind::In) {
            FUZZ_CHECK(event.reportLength <= trace->box.inputReportLength, "an answer longer than the box's");
        }
        lastLine = event.line;
        lastMs = event.ms;
    }
    sim::TraceReplay replay(trace);
    for (size_t i = 0; i < trace->events.Size(); ++i) {
        const sim::TraceEvent& event = trace->events[i];
        if (event.kind != sim::TraceEvent::Kind::Out) continue;
        const sim::ReplayStep step = replay.Take(event.report, event.reportLength);
        if (!step.difference.empty()) {
            FUZZ_CHECK(step.difference.find("line ") != std::string::npos, "a difference without its line");
            FUZZ_CHECK(!step.written, "a differing request was written");
            FUZZ_CHECK(replay.Difference() == step.difference, "the replay forgot its first difference");
        }
    }
    return 0;
}
