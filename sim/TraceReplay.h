// A recorded box played back: takes the tool's requests one by one, checks
// each against the next request of the trace, and says what the box did
// then: the answers it sent (the IN lines up to the next request, each with
// its delay after the request), a write that failed, a restart and when the
// box was opened again. The first request that differs stops the replay and
// names the difference: trace line, field of the report (the box's own copy
// of the report layout), expected and got.
//
// Departures are read from the requests: after a RESET or a LOAD run step
// that was written the box leaves the bus, and it comes back
// `kReturnLeadMs` before the next OPEN line (a tool that looks again on the
// same beat as recorded finds it on the same attempt), or never when no OPEN
// line follows. OUT lines that failed while the box was away never reach a
// box and are not expected. Where a trace ends in failed writes and the box
// was never opened again, it left the bus for good at the first of them
// (pulled out), and the later ones reach no box.
//
// The replay keeps nothing of its own per line: it walks the trace's events
// as the tool's requests come, so a replayed box costs what its trace holds
// (BoxTrace.h) and no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/BoxTrace.h"
#include "sim/SimBox.h"

namespace sim {

struct ReplayAnswer {
    std::vector<uint8_t> report;
    uint64_t delayMs = 0;  // after the request
};

// What the box does with one request.
struct ReplayStep {
    std::string difference;  // non-empty: the request differs; the replay has stopped
    bool written = true;     // false: the write fails, as recorded
    std::vector<ReplayAnswer> answers;
    bool departs = false;                   // leaves the bus after this request
    std::optional<uint64_t> returnAfterMs;  // ... and comes back then; none: never
};

class TraceReplay {
public:
    static constexpr uint64_t kReturnLeadMs = 250;  // half of the tool's re-open beat

    explicit TraceReplay(std::shared_ptr<const BoxTrace> trace);

    ReplayStep Take(const uint8_t* report, size_t length);

    // Empty while the tool has sent every request of the trace so far and
    // nothing else; after the run, also when no recorded request is left.
    std::string Difference() const;
    bool Stopped() const { return !m_difference.empty(); }

private:
    static constexpr size_t kNone = SIZE_MAX;

    // Where the walk through the trace's events stands.
    struct Walk {
        size_t event = 0;   // the next event to look at
        bool away = false;  // the box left after a restart and no OPEN line has come since
    };

    // The OUT event of the next request a box receives, from `walk` on
    // (`walk` moves up to it), or kNone.
    size_t NextRequest(Walk& walk) const;
    // Moves `walk` past the request at `out`; true when the box leaves the
    // bus after it (a restart that was written).
    bool Pass(Walk& walk, size_t out) const;
    bool Failed(size_t out) const;
    std::optional<uint64_t> ReturnAfterMs(size_t restart) const;
    std::vector<ReplayAnswer> AnswersTo(size_t out) const;

    std::shared_ptr<const BoxTrace> m_trace;
    Walk m_walk;
    size_t m_pulledOut = kNone;  // the request at which the box was pulled out: the last it takes
    bool m_ended = false;        // past it
    std::string m_difference;
};

// The box a trace names (path, IDs, serial, report lengths), set to replay it.
// Its port is `trace->box.port` (SimBus::AddBox(config, port)).
BoxConfig ReplayBoxConfig(std::shared_ptr<const BoxTrace> trace);

// The first difference of `got` from the recorded `expected` request, as
// "field F: expected X, got Y"; empty when they are equal.
std::string DescribeRequestDifference(std::span<const uint8_t> expected, const uint8_t* got, size_t length);

}  // namespace sim
