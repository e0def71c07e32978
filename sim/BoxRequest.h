// One output report as the box's firmware takes it apart, and what the
// box's handling of it comes to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimBox.h"
#include "sim/WireFields.h"

namespace sim {

// Command codes the box knows.
enum CommandCode : uint8_t {
    kCodeIicr = 1,
    kCodeIicw = 2,
    kCodeGpiow = 5,
    kCodeGpior = 6,
    kCodeSpiw = 10,
    kCodeSpir = 11,
    kCodeLoad = 14,
    kCodeReset = 15,
    kCodeVer = 16,
    kCodeFlw2 = 105,
};

// Short name of a command code for the box's protocol ("code 42" when unknown).
std::string CommandName(uint8_t code);

class Request {
public:
    Request(const uint8_t* bytes, size_t length) : m_bytes(bytes), m_length(length) {}

    uint8_t Byte(size_t offset) const { return offset < m_length ? m_bytes[offset] : 0; }
    uint32_t U32(size_t offset) const { return GetU32(m_bytes, m_length, offset); }
    uint8_t ReportId() const { return Byte(0); }
    uint8_t Code() const { return Byte(1); }
    uint8_t Sequence() const { return Byte(2); }
    uint8_t Stat() const { return Byte(3); }
    const uint8_t* Bytes() const { return m_bytes; }
    size_t Length() const { return m_length; }

    // The answer's starting point: the request itself, cut or zero-padded to
    // the input report length (same code, same sequence number).
    std::vector<uint8_t> Echo(size_t inputReportLength) const {
        std::vector<uint8_t> answer(inputReportLength, 0);
        for (size_t i = 0; i < inputReportLength && i < m_length; ++i) answer[i] = m_bytes[i];
        return answer;
    }

private:
    const uint8_t* m_bytes;
    size_t m_length;
};

// What handling one request comes to.
struct Outcome {
    std::string refusal;  // non-empty: refused, nothing answered
    std::string step;     // a line for the box's protocol (may be empty)
    std::optional<std::vector<uint8_t>> answer;
    std::optional<Mode> departure;  // leaves the bus, comes back running this

    static Outcome Refused(std::string why) {
        Outcome outcome;
        outcome.refusal = std::move(why);
        return outcome;
    }
    static Outcome Answer(std::vector<uint8_t> report, std::string step = {}) {
        Outcome outcome;
        outcome.answer = std::move(report);
        outcome.step = std::move(step);
        return outcome;
    }
    static Outcome Silent(std::string step = {}) {
        Outcome outcome;
        outcome.step = std::move(step);
        return outcome;
    }
};

}  // namespace sim
