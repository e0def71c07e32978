/*
 * Tests TraceFile, the sink that writes each HID report as one text line of stamp, direction and
 * hex bytes. A test installs it with SetHidTraceSink and drives a ScriptedHandle, whose Write and
 * Read then reach the trace. It then removes the sink and calls Close before reading the file back
 * with Lines. TraceBoxOpened adds a "# box" header once and an OPEN line on each call, and a
 * failed write adds a FAILED line. Stamps come from m_now when the trace is made with
 * CreateWithFakeTime, otherwise they are milliseconds since ProgramStartTime.
 */
#include "platform/TraceFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "platform/tests/TraceFileFixture.h"

namespace platform {
namespace {

// Each line holds all 128 bytes as 256 lowercase hex digits: the four given bytes give "001003ab"
// and the 124 zero bytes give 248 zeros.
TEST_F(TraceFileTest, TracesBothDirectionsThroughTheHandleWithExactFormat) {
    auto trace = CreateWithFakeTime();
    ASSERT_NE(trace, nullptr);
    SetHidTraceSink(trace.get());

    ScriptedHandle handle;
    const std::vector<uint8_t> request = Report({0x00, 0x10, 0x03, 0xAB});
    m_now = 1234;
    ASSERT_TRUE(handle.Write(request.data(), request.size()));

    // Six given bytes, 121 zeros and 0xFE last: 12 + 242 + 2 = 256 digits, so the final byte is
    // traced too.
    handle.input = Report({0x00, 0x10, 0x03, 0x40, 0x4B, 0x4C});
    handle.input[127] = 0xFE;
    // The 0x55 filler never appears in the line, because the trace holds what the read delivered.
    std::vector<uint8_t> buffer(kReport, 0x55);
    m_now = 1240;
    ASSERT_TRUE(handle.Read(buffer.data(), buffer.size()));

    // A report with command code 0 (the reader drops it) is still on the wire.
    handle.input = Report({0x00, 0x00, 0x07});
    m_now = 1300;
    ASSERT_TRUE(handle.Read(buffer.data(), buffer.size()));

    // A failed read delivered nothing: no line.
    handle.readSucceeds = false;
    // The handle still copies bytes here but reports failure, and no line is written; hence three
    // lines, not four.
    EXPECT_FALSE(handle.Read(buffer.data(), buffer.size()));

    // The sink comes off first, then Close, and only then is the file read.
    SetHidTraceSink(nullptr);
    ASSERT_TRUE(trace->Close(nullptr));

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "1234 OUT 001003ab" + std::string(248, '0'));
    EXPECT_EQ(lines[1], "1240 IN 001003404b4c" + std::string(242, '0') + "fe");
    EXPECT_EQ(lines[2], "1300 IN 000007" + std::string(250, '0'));
}

// What a replay needs besides the reports: the box in a first "#" line
// (once, its texts escaped), each open of it, and each write that failed.
TEST_F(TraceFileTest, NamesTheBoxOnceAndTracesOpensAndFailedWrites) {
    auto trace = CreateWithFakeTime();
    ASSERT_NE(trace, nullptr);
    SetHidTraceSink(trace.get());
    HidDeviceInfo info;
    info.path = L"sim:1209:0001:SN 1";
    info.vendorId = 0x1209;
    info.productId = 0x0001;
    info.inputReportLength = 64;
    info.outputReportLength = 128;
    // The header percent-encodes the UTF-8 of text fields: "=" becomes %3D, é becomes %C3%A9, "%"
    // becomes %25 and a space %20. Ids are shown as four hex digits.
    info.serialNumber = L"SN=\u00e9%";
    info.productString = L"ZEMK R4 B";
    HidBoxIdentity box;
    box.bus = L"sim";
    box.port = L"2";
    m_now = 5;
    TraceBoxOpened(nullptr, info, box);

    ScriptedHandle handle;
    handle.writeSucceeds = false;
    const std::vector<uint8_t> request = Report({0x00, 0x10, 0x03});
    m_now = 9;
    // A failed write is still traced as OUT, followed by a FAILED line with the same stamp, 9.
    EXPECT_FALSE(handle.Write(request.data(), request.size()));
    m_now = 3009;
    // A second open adds only "3009 OPEN"; the header is not repeated.
    TraceBoxOpened(nullptr, info, box);
    SetHidTraceSink(nullptr);
    ASSERT_TRUE(trace->Close(nullptr));

    EXPECT_THAT(Lines(),
                ::testing::ElementsAre("# box bus=sim vendor=1209 product=0001 port=2 serial=SN%3D%C3%A9%25 "
                                       "path=sim:1209:0001:SN%201 input=64 output=128 name=ZEMK%20R4%20B",
                                       "5 OPEN", "9 OUT 001003" + std::string(250, '0'), "9 FAILED", "3009 OPEN"));
}

// Only the given length is traced: five bytes give ten hex digits, and a zero-length report leaves
// "7 IN " with its trailing space.
TEST_F(TraceFileTest, WritesExactlyTheGivenLength) {
    auto trace = CreateWithFakeTime();
    ASSERT_NE(trace, nullptr);
    const uint8_t shortReport[] = {0x00, 0x0F, 0xA0, 0x09, 0xFF};
    m_now = 7;
    trace->OnReport(true, shortReport, sizeof shortReport);
    trace->OnReport(false, shortReport, 0);
    ASSERT_TRUE(trace->Close(nullptr));
    EXPECT_THAT(Lines(), ::testing::ElementsAre("7 OUT 000fa009ff", "7 IN "));
}

TEST_F(TraceFileTest, EachLineIsOnDiskAsSoonAsItIsTraced) {
    auto trace = CreateWithFakeTime();
    ASSERT_NE(trace, nullptr);
    const std::vector<uint8_t> report = Report({0x00, 0x0E});
    trace->OnReport(true, report.data(), report.size());
    // Read while the file is still open: a crash now must not lose the line.
    EXPECT_EQ(Lines().size(), 1u);
}

// Two threads each trace 500 reports at the same time. Every line must match the full pattern, so
// no line may be split or mixed with another.
TEST_F(TraceFileTest, LinesFromTwoThreadsNeverInterleave) {
    std::wstring reason;
    auto trace = TraceFile::Create(m_fileName, &reason);  // the real steady clock
    ASSERT_NE(trace, nullptr);
    constexpr int kPerThread = 500;
    auto pass = [&](bool output, uint8_t code) {
        const std::vector<uint8_t> report = Report({0x00, code, 0x01});
        for (int i = 0; i < kPerThread; ++i) trace->OnReport(output, report.data(), report.size());
    };
    std::thread reader(pass, false, 0x10);
    std::thread worker(pass, true, 0x69);
    reader.join();
    worker.join();
    ASSERT_TRUE(trace->Close(nullptr));

    // 128 bytes make 256 digits: "00", the code, "01", then 250 zeros for the 125 zero bytes.
    const std::regex line("([0-9]+) (OUT 0069|IN 0010)01[0-9a-f]{250}");
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u * kPerThread);
    uint64_t previous = 0;
    for (const std::string& text : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        const uint64_t stamp = std::stoull(match[1]);
        // In file order, stamps must never go backwards.
        EXPECT_GE(stamp, previous) << "stamps go backwards";
        previous = stamp;
    }
}

// The stamp must fall between the milliseconds since ProgramStartTime measured just before and
// just after the report.
TEST_F(TraceFileTest, DefaultStampsCountFromProgramStart) {
    std::wstring reason;
    auto trace = TraceFile::Create(m_fileName, &reason);
    ASSERT_NE(trace, nullptr);
    const auto before = std::chrono::steady_clock::now();
    const uint8_t report[] = {0x00};
    trace->OnReport(true, report, 1);
    const auto after = std::chrono::steady_clock::now();
    ASSERT_TRUE(trace->Close(nullptr));

    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    // duration_cast truncates, so low and high are whole milliseconds, like the stamp.
    const auto low = duration_cast<milliseconds>(before - ProgramStartTime()).count();
    const auto high = duration_cast<milliseconds>(after - ProgramStartTime()).count();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    const long long stamp = std::stoll(lines[0]);
    EXPECT_GE(stamp, low);
    EXPECT_LE(stamp, high);
    EXPECT_LE(ProgramStartTime(), before);
}

// The parent folder does not exist, so Create returns null, and its reason names the action, the
// path and the system's error text.
TEST_F(TraceFileTest, CreateFailsWithAReasonNamingTheFile) {
    std::wstring reason;
    EXPECT_EQ(TraceFile::Create(m_dir + "/missing/trace.txt", &reason), nullptr);
    EXPECT_THAT(reason, ::testing::HasSubstr(L"Cannot create the trace file"));
    EXPECT_THAT(reason, ::testing::HasSubstr(L"missing/trace.txt"));
    EXPECT_THAT(reason, ::testing::HasSubstr(L"No such file or directory"));
}

// An earlier trace of the user under that name is replaced, not appended to.
TEST_F(TraceFileTest, AnEarlierTraceIsReplaced) {
    // The fake clock is still 0, so the single new line is "0 OUT 000e" and the two old lines are
    // gone.
    std::ofstream(m_fileName) << "1 OUT 00\n2 IN 00\n";
    auto trace = CreateWithFakeTime();
    ASSERT_NE(trace, nullptr);
    const uint8_t report[] = {0x00, 0x0E};
    trace->OnReport(true, report, sizeof report);
    ASSERT_TRUE(trace->Close(nullptr));
    EXPECT_THAT(Lines(), ::testing::ElementsAre("0 OUT 000e"));
}

// A report after Close adds nothing to the file, which keeps its one line.
TEST_F(TraceFileTest, ReportsAfterCloseAreDropped) {
    auto trace = CreateWithFakeTime();
    ASSERT_NE(trace, nullptr);
    const std::vector<uint8_t> report = Report({0x00, 0x10});
    trace->OnReport(true, report.data(), report.size());
    ASSERT_TRUE(trace->Close(nullptr));
    trace->OnReport(false, report.data(), report.size());
    EXPECT_EQ(Lines().size(), 1u);
}

}  // namespace
}  // namespace platform
