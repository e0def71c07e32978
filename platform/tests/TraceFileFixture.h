// The fixture of the wire-trace tests: a trace file in a fresh private
// folder, with time stamps from the test, and a HID handle that reads a
// fixed report.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/TraceFile.h"
#include "platform/tests/TemporaryFolder.h"

namespace platform {

constexpr size_t kReport = 128;

// A handle whose reads deliver a fixed report; writes succeed.
class ScriptedHandle : public HidHandle {
public:
    std::vector<uint8_t> input = std::vector<uint8_t>(kReport, 0);
    bool readSucceeds = true;
    bool writeSucceeds = true;
    void Close() override {}

protected:
    bool DoRead(uint8_t* buffer, size_t length, size_t& received) override {
        std::copy_n(input.begin(), length, buffer);
        received = length;
        return readSucceeds;
    }
    bool DoWrite(const uint8_t*, size_t) override { return writeSucceeds; }
};

class TraceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.Path().empty());
        m_dir = m_folder.Path().string();
        m_fileName = m_dir + "/trace.txt";
    }
    void TearDown() override { SetHidTraceSink(nullptr); }

    std::unique_ptr<TraceFile> CreateWithFakeTime() {
        std::wstring reason;
        auto trace = TraceFile::Create(m_fileName, &reason, [this] { return m_now.load(); });
        EXPECT_NE(trace, nullptr) << std::string(reason.begin(), reason.end());
        return trace;
    }

    std::vector<std::string> Lines() const {
        std::ifstream in(m_fileName);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    testing_support::TemporaryFolder m_folder{"zemk-trace"};
    std::string m_dir;
    std::string m_fileName;
    std::atomic<uint64_t> m_now{0};
};

inline std::vector<uint8_t> Report(std::initializer_list<uint8_t> head) {
    std::vector<uint8_t> report(kReport, 0);
    std::copy(head.begin(), head.end(), report.begin());
    return report;
}

}  // namespace platform
