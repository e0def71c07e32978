/*
 * Replays a recorded box trace against the tool's live requests and explains the first mismatch. A
 * Walk cursor moves through the trace's events: NextRequest finds the next OUT that a box would
 * see, skipping writes that failed while the box was away after a restart, and Pass steps past it
 * and tells whether the box departs. The constructor makes one full walk up front to find where
 * the box was pulled out. Take then advances the shared m_walk once per request and stops for good
 * at the first difference. DescribeRequestDifference names the differing byte by the field layout
 * of the recorded request's command and step.
 */
#include "sim/TraceReplay.h"

#include <cstdint>
#include <cstdio>

#include "sim/BoxRequest.h"

namespace sim {

namespace {

// One named field of a request, as the box's firmware takes it apart.
struct Field {
    size_t offset;
    size_t size;  // 1 or 4 (a little-endian u32)
    const char* name;
};

// Bytes 0..2 are matched before any command layout, so a differing report ID, code or sequence is
// named by these fields for every command.
constexpr Field kFraming[] = {{0, 1, "report ID"}, {1, 1, "command code"}, {2, 1, "sequence"}};
constexpr Field kI2c[] = {{3, 1, "fixed byte"},       {4, 1, "device address"}, {5, 1, "address bytes"},
                          {6, 4, "register address"}, {10, 1, "data bytes"},    {11, 4, "data"}};
constexpr Field kGpio[] = {{3, 1, "port"}, {4, 4, "direction mask"}, {8, 4, "level mask"}};
constexpr Field kSpi[] = {{3, 1, "fixed byte"}, {4, 1, "register"}, {5, 1, "value"}};
constexpr Field kStep[] = {{3, 1, "step"}};
constexpr Field kLoadRecord[] = {{4, 4, "address"}};
constexpr Field kLoadEnd[] = {{4, 4, "address"}, {8, 4, "image size"}, {12, 4, "image CRC"}};
constexpr Field kFlashBlock[] = {{4, 4, "block address"}, {8, 4, "block length"}};

constexpr uint8_t kLoadRecordStep = 1, kLoadEndStep = 2, kLoadRunStep = 4;
constexpr uint8_t kFlashBlockStartStep = 1, kFlashPacketStep = 2, kFlashBlockEndStep = 3;

// Linear search over a small table; within each table the byte ranges do not overlap, so the first
// match is the only one.
template <size_t N>
const Field* Find(const Field (&fields)[N], size_t offset) {
    for (const Field& field : fields) {
        if (offset >= field.offset && offset < field.offset + field.size) return &field;
    }
    return nullptr;
}

// The field of a request with `code` and `step` that holds byte `offset`;
// null where the request carries no field. `dataStart`: set for the image
// bytes of a LOAD record or an FLW2 packet ("data byte N").
const Field* FieldAt(uint8_t code, uint8_t step, size_t offset, size_t& dataStart, size_t& dataEnd) {
    // Zeroed first so that, for every layout but a LOAD record and an FLW2 packet or block end, no
    // offset falls in the data range (offset < 0 is never true).
    dataStart = dataEnd = 0;
    if (const Field* field = Find(kFraming, offset)) return field;
    switch (code) {
        case kCodeIicr:
        case kCodeIicw:
            return Find(kI2c, offset);
        case kCodeGpior:
        case kCodeGpiow:
            return Find(kGpio, offset);
        case kCodeSpir:
        case kCodeSpiw:
            return Find(kSpi, offset);
        case kCodeLoad:
            if (const Field* field = Find(kStep, offset)) return field;
            // In a LOAD record bytes 4..7 are the address and 8..23 are data, e.g. offset 9 finds
            // no field and is named "data byte 1".
            if (step == kLoadRecordStep) {
                dataStart = 8;
                dataEnd = 24;
                return Find(kLoadRecord, offset);
            }
            if (step == kLoadEndStep || step == kLoadRunStep) return Find(kLoadEnd, offset);
            return nullptr;
        case kCodeFlw2:
            if (const Field* field = Find(kStep, offset)) return field;
            if (step == kFlashBlockStartStep) return Find(kFlashBlock, offset);
            // No named field follows the step here, so bytes 4..59 are reported as data bytes,
            // e.g. offset 10 gives "data byte 6".
            if (step == kFlashPacketStep || step == kFlashBlockEndStep) {
                dataStart = 4;
                dataEnd = 60;
            }
            return nullptr;
        default:
            return nullptr;
    }
}

std::string Hex(uint32_t value, size_t digits) {
    char text[16];
    // Any width other than 8 prints two hex digits.
    std::snprintf(text, sizeof text, digits == 8 ? "0x%08x" : "0x%02x", static_cast<unsigned>(value));
    return text;
}

bool IsRestart(std::span<const uint8_t> report) {
    const Request request(report.data(), report.size());
    // The step comes from Stat, the same value that FieldAt receives as its step.
    return request.Code() == kCodeReset || (request.Code() == kCodeLoad && request.Stat() == kLoadRunStep);
}

}  // namespace

std::string DescribeRequestDifference(std::span<const uint8_t> expected, const uint8_t* got, size_t length) {
    // A length mismatch is reported before any byte is compared, which also keeps the byte loop
    // inside both buffers.
    if (length != expected.size()) {
        return "field report length: expected " + std::to_string(expected.size()) + " bytes, got " +
               std::to_string(length);
    }
    for (size_t offset = 0; offset < length; ++offset) {
        if (expected[offset] == got[offset]) continue;
        // The layout comes from the recorded request, not from `got`: if the command codes differ,
        // byte 1 is reported as "command code".
        const Request recorded(expected.data(), expected.size());
        size_t dataStart = 0, dataEnd = 0;
        const Field* field = FieldAt(recorded.Code(), recorded.Stat(), offset, dataStart, dataEnd);
        // A 4-byte field is shown whole from its own offset even when one byte differs: register
        // bytes 34 12 00 00 against 35 12 00 00 give "expected 0x00001234, got 0x00001235".
        if (field != nullptr && field->size == 4) {
            return std::string("field ") + field->name + ": expected " +
                   Hex(GetU32(expected.data(), length, field->offset), 8) + ", got " +
                   Hex(GetU32(got, length, field->offset), 8);
        }
        std::string name;
        if (field != nullptr) {
            name = field->name;
        } else if (offset >= dataStart && offset < dataEnd) {
            name = "data byte " + std::to_string(offset - dataStart);
        } else {
            name = "byte " + std::to_string(offset);
        }
        return "field " + name + ": expected " + Hex(expected[offset], 2) + ", got " + Hex(got[offset], 2);
    }
    return {};
}

TraceReplay::TraceReplay(std::shared_ptr<const BoxTrace> trace) : m_trace(std::move(trace)) {
    // Failed writes at the end, after which the box took nothing more and
    // was never opened again: it left the bus for good at the first of them
    // (pulled out). The later ones failed on the bus and reach no box.
    Walk walk;
    size_t failedRun = kNone;  // the first request of the last run of failed ones
    // Walks the trace once as Take will, keeping the start of the last run of failed requests; any
    // written request clears it, so only a run that reaches the trace's end survives.
    for (size_t at = NextRequest(walk); at != kNone; at = NextRequest(walk)) {
        if (!Failed(at)) {
            failedRun = kNone;
        } else if (failedRun == kNone) {
            failedRun = at;
        }
        Pass(walk, at);
    }
    // E.g. OK, OK, failed, failed with no later OPEN sets m_pulledOut to the first failed one; an
    // OPEN after it means the box came back, so nothing is pulled out.
    if (failedRun == kNone) return;
    const auto& events = m_trace->events;
    for (size_t i = failedRun + 1; i < events.Size(); ++i) {
        if (events[i].kind == TraceEvent::Kind::Open) return;
    }
    m_pulledOut = failedRun;
}

size_t TraceReplay::NextRequest(Walk& walk) const {
    const auto& events = m_trace->events;
    // walk.event stays on the returned event, not past it; only Pass moves beyond it, so two calls
    // without Pass return the same request.
    for (; walk.event < events.Size(); ++walk.event) {
        const TraceEvent& event = events[walk.event];
        if (event.kind == TraceEvent::Kind::Open) walk.away = false;
        // A write that failed while the box was away: the bus refused it, no box saw it.
        if (event.kind == TraceEvent::Kind::Out && !(walk.away && Failed(walk.event))) return walk.event;
    }
    return kNone;
}

bool TraceReplay::Pass(Walk& walk, size_t out) const {
    // A restart departs only when it was written and the box was present; a failed RESET leaves
    // the box on the bus.
    const bool departs = !walk.away && !Failed(out) && IsRestart(m_trace->events[out].Report());
    if (departs) walk.away = true;
    walk.event = out + 1;
    return departs;
}

bool TraceReplay::Failed(size_t out) const {
    const auto& events = m_trace->events;
    // A failure is recorded as the event right after the OUT; the bound check keeps the last event
    // from reading past the end.
    return out + 1 < events.Size() && events[out + 1].kind == TraceEvent::Kind::Failed;
}

// The box comes back a little before the tool's next open, or never.
std::optional<uint64_t> TraceReplay::ReturnAfterMs(size_t restart) const {
    const auto& events = m_trace->events;
    for (size_t i = restart + 1; i < events.Size(); ++i) {
        if (events[i].kind != TraceEvent::Kind::Open) continue;
        const uint64_t offMs = events[i].ms - events[restart].ms;
        // Example: a restart at 1000 ms and an OPEN at 1600 ms give 350 ms; an OPEN at 1100 ms is
        // closer than the lead and gives 0.
        return offMs > kReturnLeadMs ? offMs - kReturnLeadMs : 0;
    }
    return std::nullopt;
}

// The IN lines after the request, up to the next request or open.
std::vector<ReplayAnswer> TraceReplay::AnswersTo(size_t out) const {
    const auto& events = m_trace->events;
    std::vector<ReplayAnswer> answers;
    for (size_t i = out + 1; i < events.Size(); ++i) {
        const TraceEvent& event = events[i];
        // FAILED and any other non-IN events between are skipped; each delay is measured from the
        // request, not from the previous answer.
        if (event.kind == TraceEvent::Kind::Open || event.kind == TraceEvent::Kind::Out) break;
        if (event.kind != TraceEvent::Kind::In) continue;
        const std::span<const uint8_t> report = event.Report();
        answers.push_back(ReplayAnswer{std::vector<uint8_t>(report.begin(), report.end()), event.ms - events[out].ms});
    }
    return answers;
}

ReplayStep TraceReplay::Take(const uint8_t* report, size_t length) {
    ReplayStep step;
    // Once stopped, every later request gets the same difference and is not written.
    if (Stopped()) {
        step.difference = m_difference;
        step.written = false;
        return step;
    }
    const auto& events = m_trace->events;
    // After the pulled-out request m_ended stops the walk, because m_walk was never passed beyond
    // that request.
    const size_t at = m_ended ? kNone : NextRequest(m_walk);
    if (at == kNone) {
        const sim::Request request(report, length);
        m_difference = "after line " + std::to_string(events.Empty() ? 1 : events.Back().line) +
                       " the trace has no more requests, got " + CommandName(request.Code()) + " (code " +
                       std::to_string(request.Code()) + ")";
        step.difference = m_difference;
        step.written = false;
        return step;
    }
    const TraceEvent& out = events[at];
    const std::string difference = DescribeRequestDifference(out.Report(), report, length);
    if (!difference.empty()) {
        m_difference = "line " + std::to_string(out.line) + ", " + difference;
        step.difference = m_difference;
        step.written = false;
        return step;
    }
    // A recorded failed write still counts as matched; it only gets no answers.
    step.written = !Failed(at);
    // Pass is not called here, and returnAfterMs stays empty, meaning the box never returns.
    if (at == m_pulledOut) {
        step.departs = true;  // for good: it takes nothing more
        m_ended = true;
    } else {
        step.departs = Pass(m_walk, at);
        if (step.departs) step.returnAfterMs = ReturnAfterMs(at);
    }
    if (step.written) step.answers = AnswersTo(at);
    return step;
}

BoxConfig ReplayBoxConfig(std::shared_ptr<const BoxTrace> trace) {
    BoxConfig config;
    // `box` refers into *trace and is read before the pointer is moved into config.replay.
    const TraceBoxInfo& box = trace->box;
    config.path = box.path;
    config.vendorId = box.vendorId;
    config.productId = box.productId;
    config.serialNumber = box.serialNumber;
    config.productString = box.productString;
    config.inputReportLength = box.inputReportLength;
    config.outputReportLength = box.outputReportLength;
    config.replay = std::move(trace);
    return config;
}

std::string TraceReplay::Difference() const {
    if (Stopped()) return m_difference;
    // Peeks with a copy of the walk so that asking does not advance the replay.
    Walk walk = m_walk;
    const size_t at = m_ended ? kNone : NextRequest(walk);
    if (at == kNone) return {};
    const TraceEvent& out = m_trace->events[at];
    const sim::Request request(out.report, out.reportLength);
    return "line " + std::to_string(out.line) + ", a request the tool did not send: " + CommandName(request.Code()) +
           " (code " + std::to_string(request.Code()) + ")";
}

}  // namespace sim
