// Test helper: microcontroller images with their header words, and a LOAD
// transfer sent step by step the way the tool sends it (one request buffer
// for the whole transfer, zeroed once, each step writing only its fields).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/BoxCrc32.h"
#include "sim/tests/BoxFixture.h"

namespace sim::test {

inline std::vector<uint8_t> McuImage(uint32_t size, uint32_t version, uint32_t loadAddress, uint8_t seed) {
    std::vector<uint8_t> image(size);
    for (uint32_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + seed);
    Report header(kReportLength, 0);
    Put32(header, 0, version);
    Put32(header, 4, loadAddress);
    for (uint32_t i = 0; i < 8 && 0x124 + i < size; ++i) image[0x124 + i] = header[i];
    return image;
}

inline uint32_t ImageCrcComplement(const std::vector<uint8_t>& image) {
    return ~BoxCrc32Update(0xFFFFFFFFu, image.data(), image.size());
}

// Sends a LOAD transfer through `fixture` up to and including the end step
// (and the run step when `run`); returns the start and end answers.
struct LoadAnswers {
    std::optional<Report> start;
    std::optional<Report> end;
};

class LoadSender {
public:
    explicit LoadSender(uint8_t& sequence) : m_sequence(sequence) { m_buffer[1] = 14; }

    Report& Buffer() { return m_buffer; }

    const Report& Step(uint8_t stat) {
        m_buffer[2] = m_sequence++;
        m_buffer[3] = stat;
        return m_buffer;
    }
    const Report& Start() { return Step(0); }
    const Report& Record(const std::vector<uint8_t>& image, uint32_t base, uint32_t offset) {
        Put32(m_buffer, 4, base + offset);
        for (uint32_t word = 0; word < 4; ++word) {
            const uint32_t at = offset + 4 * word;
            if (at >= image.size()) continue;  // keeps the previous record's word
            for (uint32_t i = 0; i < 4; ++i) m_buffer[8 + 4 * word + i] = at + i < image.size() ? image[at + i] : 0;
        }
        return Step(1);
    }
    const Report& End(uint32_t base, uint32_t size, uint32_t crcComplement) {
        Put32(m_buffer, 4, base);
        Put32(m_buffer, 8, size);
        Put32(m_buffer, 12, crcComplement);
        return Step(2);
    }
    const Report& Run(uint32_t base) {
        Put32(m_buffer, 4, base);
        return Step(4);
    }

private:
    uint8_t& m_sequence;
    Report m_buffer = Report(kReportLength, 0);
};

}  // namespace sim::test
