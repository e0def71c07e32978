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
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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
    struct Request {
        size_t event = 0;  // index of its OUT line
        bool failed = false;
        std::vector<ReplayAnswer> answers;
        bool departs = false;
        std::optional<uint64_t> returnAfterMs;
    };

    std::shared_ptr<const BoxTrace> m_trace;
    std::vector<Request> m_requests;  // the ones a box receives, in order
    size_t m_next = 0;
    std::string m_difference;
};

// The box a trace names (path, IDs, serial, report lengths), set to replay it.
// Its port is `trace->box.port` (SimBus::AddBox(config, port)).
BoxConfig ReplayBoxConfig(std::shared_ptr<const BoxTrace> trace);

// The first difference of `got` from the recorded `expected` request, as
// "field F: expected X, got Y"; empty when they are equal.
std::string DescribeRequestDifference(const std::vector<uint8_t>& expected, const uint8_t* got, size_t length);

}  // namespace sim
