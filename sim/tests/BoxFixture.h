// Test fixture: one simulated box on a simulated bus, on the virtual clock,
// driven with raw output reports through bus handles (as the tool would).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include "platform/VirtualClock.h"
#include "sim/SimBus.h"
#include "sim/tests/BusListener.h"

namespace sim::test {

constexpr size_t kReportLength = 128;

inline void Put32(Report& report, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) report[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t Get32(const Report& report, size_t offset) {
    return static_cast<uint32_t>(report[offset]) | static_cast<uint32_t>(report[offset + 1]) << 8 |
           static_cast<uint32_t>(report[offset + 2]) << 16 | static_cast<uint32_t>(report[offset + 3]) << 24;
}

class BoxFixture : public ::testing::Test {
protected:
    virtual BoxConfig Config() const { return BoxConfig{}; }

    void SetUp() override {
        m_box = &m_bus->AddBox(Config());
        Connect();
    }
    void TearDown() override { Disconnect(); }

    // Opens a write handle and a listener on the box's path; false when the
    // box cannot be opened (off the bus).
    bool Connect() {
        Disconnect();
        m_writer = m_bus->Open(m_box->Config().path, platform::HidAccess::Write, nullptr);
        m_listener = std::make_unique<BusListener>(m_box->Config().path, m_box->Config().inputReportLength);
        return m_writer != nullptr && m_listener->Opened();
    }
    void Disconnect() {
        if (m_writer) m_writer->Close();
        m_writer.reset();
        m_listener.reset();
    }

    // A request with the next sequence number and the given bytes from offset 3 on.
    Report Request(uint8_t code, std::initializer_list<std::pair<size_t, uint8_t>> bytes = {}) {
        Report report(kReportLength, 0);
        report[1] = code;
        report[2] = m_sequence++;
        for (const auto& [offset, value] : bytes) report[offset] = value;
        return report;
    }
    bool Send(const Report& report) { return m_writer && m_writer->Write(report.data(), report.size()); }
    std::optional<Report> Answer(uint32_t timeoutMs = 300) { return m_listener->Next(timeoutMs); }
    std::optional<Report> Exchange(const Report& report) {
        if (!Send(report)) return std::nullopt;
        return Answer();
    }

    bool Listed() {
        for (const auto& info : m_bus->Enumerate(m_box->Config().vendorId, m_box->Config().productId)) {
            if (info.path == m_box->Config().path) return true;
        }
        return false;
    }
    bool ProtocolMentions(const std::string& text) const {
        for (const auto& line : m_box->Protocol()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    platform::ScopedVirtualClock m_clock;  // before the bus: outlives it
    ScopedSimBus m_bus;
    SimBox* m_box = nullptr;
    std::shared_ptr<platform::HidHandle> m_writer;
    std::unique_ptr<BusListener> m_listener;
    uint8_t m_sequence = 7;
};

class LoaderBoxFixture : public BoxFixture {
protected:
    BoxConfig Config() const override {
        BoxConfig config;
        config.mode = Mode::Loader;
        return config;
    }
};

}  // namespace sim::test
