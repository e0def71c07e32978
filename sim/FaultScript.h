// The scripted faults of one box: each armed fault counts the requests that
// match it and fires on its chosen occurrence (or on every one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/SimBox.h"

namespace sim {

// The faults that fire for one request, folded into what the box does.
struct FiredFaults {
    bool writeFailure = false;
    bool unplug = false;
    bool noAnswer = false;
    std::optional<uint32_t> lateAnswerMs;
    bool wrongSequence = false;
    std::optional<uint8_t> wrongCode;
    std::optional<uint8_t> unroutedCode;
    uint32_t codeZeroReports = 0;
    std::vector<std::pair<uint32_t, uint8_t>> extraReports;  // (count, code; 0: the answer's own)
    bool noReturn = false;
    std::optional<uint32_t> returnAfterMs;
    bool returnWrongMode = false;
    bool crcError = false;
    std::vector<std::pair<uint8_t, uint8_t>> payload;  // (answer byte, value)
    bool notApplied = false;
    std::vector<std::string> fired;  // what fired, for the box's protocol
};

class FaultScript {
public:
    void Add(const Fault& fault);
    void Clear();

    // Counts one request with command `code`, step `stat` (byte 3) and FLW2
    // block index `block` (none outside a block) against every armed fault
    // and returns those that fire now.
    FiredFaults Match(uint8_t code, uint8_t stat, std::optional<uint32_t> block);

private:
    struct Armed {
        Fault fault;
        uint32_t matches = 0;
    };
    std::vector<Armed> m_armed;
};

// One line naming a fault, for the box's protocol ("LateAnswer 400 ms").
std::string DescribeFault(const Fault& fault);

}  // namespace sim
