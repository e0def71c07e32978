// The trace reader and the replay's checks, without a bus: what a trace file
// must hold (each broken line named by its number), how a request that
// differs from the recording is named, and what the replay makes of the
// recorded departures, answers and failed writes.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/BoxTrace.h"
#include "sim/TraceReplay.h"

namespace {

// The box line the replay tests and most error rows begin with: it declares 8-byte input and
// output reports, so an OUT line after it must hold exactly 8 bytes and an IN line at most 8.
constexpr const char* kBox =
    "# box bus=sim vendor=1209 product=0001 port=1 serial=SN%201 path=sim:x input=8 output=8\n";

// Copies the event's report span into a vector, so that gtest can compare it with a brace list and
// print both sides when they differ.
std::vector<uint8_t> Bytes(const sim::TraceEvent& event) {
    const std::span<const uint8_t> report = event.Report();
    return {report.begin(), report.end()};
}

// One broken trace. The name is the test's suffix, so it may hold only letters, digits and
// underscores. The text is the whole file, and the error is the exact message expected.
struct ParseErrorRow {
    const char* name;
    std::string text;
    std::string error;
};

class TraceParseErrorTest : public ::testing::TestWithParam<ParseErrorRow> {};

// Only the failure and its exact text are checked; what the trace holds after a failed parse is
// not.
TEST_P(TraceParseErrorTest, NamesTheLine) {
    sim::BoxTrace trace;
    std::string error;
    EXPECT_FALSE(sim::ParseBoxTrace(GetParam().text, trace, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Broken, TraceParseErrorTest,
    ::testing::Values(
        ParseErrorRow{"empty", "", "line 1: the trace is empty"},
        ParseErrorRow{"no_box_line", "0 OPEN\n", "line 1: the first line does not name the box (\"# box ...\")"},
        ParseErrorRow{"box_without_path", "# box vendor=1209 product=0001 input=8 output=8\n",
                      "line 1: the box line has no path="},
        ParseErrorRow{"report_length_zero", "# box vendor=1209 product=0001 path=p input=0 output=8\n",
                      "line 1: input needs a report length from 1 to 1024"},
        ParseErrorRow{"bad_escape", "# box vendor=1209 product=0001 path=p%2 input=8 output=8\n",
                      "line 1: the value of path is not valid"},
        ParseErrorRow{"no_time", std::string(kBox) + "OPEN\n", "line 2: does not begin with a time in milliseconds"},
        ParseErrorRow{"unknown_word", std::string(kBox) + "5 CLOSE\n",
                      "line 2: neither OUT, IN, OPEN nor FAILED after the time"},
        ParseErrorRow{"odd_hex", std::string(kBox) + "5 OUT 0010000\n",
                      "line 2: the report is not an even number of hex digits (at most 2048)"},
        ParseErrorRow{"short_request", std::string(kBox) + "5 OUT 0010\n",
                      "line 2: an output report of 2 bytes; the box's has 8"},
        ParseErrorRow{"long_answer", std::string(kBox) + "5 IN 001000000000000000\n",
                      "line 2: an input report of 9 bytes; the box's has 8"},
        ParseErrorRow{"time_backwards", std::string(kBox) + "5 OPEN\n4 OUT 0010000000000000\n",
                      "line 3: the time goes backwards"},
        ParseErrorRow{"failed_alone", std::string(kBox) + "5 OPEN\n6 FAILED\n",
                      "line 3: FAILED without an OUT line before it"},
        ParseErrorRow{"empty_line", std::string(kBox) + "5 OPEN\n\n6 OPEN\n", "line 3: an empty line"},
        ParseErrorRow{"huge_time", std::string(kBox) + "99999999999999999999999 OPEN\n",
                      "line 2: does not begin with a time in milliseconds"},
        // A piece of the file in an error never drives the terminal.
        ParseErrorRow{"quoted_field_escaped", "# box vendor=1209 \x1b]0;x\x07\\" + std::string(60, 'z') + "\n",
                      "line 1: \"\\x1B]0;x\\x07\\x5C" + std::string(33, 'z') + "\" is not KEY=VALUE"},
        ParseErrorRow{"quoted_field_c1_in_utf8",
                      "# box \xc2\x9b"
                      "2J\n",
                      "line 1: \"\\x9B2J\" is not KEY=VALUE"},
        // The path reaches the device log as it stands: no line end, no
        // escape sequence, however it is written.
        ParseErrorRow{"path_with_crlf", "# box vendor=1209 product=0001 path=sim%0D%0Ax input=8 output=8\n",
                      "line 1: the value of path holds a control character"},
        ParseErrorRow{"path_with_escape", "# box vendor=1209 product=0001 path=a%1B[2J input=8 output=8\n",
                      "line 1: the value of path holds a control character"},
        ParseErrorRow{"path_with_raw_control", "# box vendor=1209 product=0001 path=a\tb input=8 output=8\n",
                      "line 1: the value of path holds a control character"},
        ParseErrorRow{"path_with_c1", "# box vendor=1209 product=0001 path=a%C2%85b input=8 output=8\n",
                      "line 1: the value of path holds a control character"},
        ParseErrorRow{"path_with_del", "# box vendor=1209 product=0001 path=a%7F input=8 output=8\n",
                      "line 1: the value of path holds a control character"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TraceParse, ReadsTheBoxAndSkipsCommentLines) {
    sim::BoxTrace trace;
    std::string error;
    ASSERT_TRUE(
        sim::ParseBoxTrace(std::string(kBox) + "# a note\n3 OPEN\r\n4 OUT 0010070000000000\n5 FAILED\n", trace, error))
        << error;
    EXPECT_EQ(trace.box.serialNumber, L"SN 1");
    // The vendor value 1209 is read as hex, so it equals 0x1209.
    EXPECT_EQ(trace.box.vendorId, 0x1209);
    EXPECT_EQ(trace.box.port, L"1");
    ASSERT_EQ(trace.events.Size(), 3u);
    EXPECT_EQ(trace.events[1].line, 4u);
    EXPECT_EQ(Bytes(trace.events[1]), (std::vector<uint8_t>{0, 0x10, 7, 0, 0, 0, 0, 0}));
    EXPECT_EQ(trace.events[2].kind, sim::TraceEvent::Kind::Failed);
}

// A value may end in an escape; an answer may be shorter than the box's
// input reports (a short read), and is kept as it was read.
TEST(TraceParse, ReadsAnEscapeAtTheEndOfAValueAndAShortAnswer) {
    sim::BoxTrace trace;
    std::string error;
    // Each value here ends in a %XX escape: SN%41, p%2F%41 and R4%42 decode to SNA, p/A and R4B.
    // The name= key fills productString.
    ASSERT_TRUE(
        sim::ParseBoxTrace("# box vendor=1209 product=0001 serial=SN%41 path=p%2F%41 input=8 output=8 name=R4%42\n"
                           "3 OPEN\n4 OUT 0010070000000000\n5 IN 0010\n",
                           trace, error))
        << error;
    EXPECT_EQ(trace.box.serialNumber, L"SNA");
    EXPECT_EQ(trace.box.path, L"p/A");
    EXPECT_EQ(trace.box.productString, L"R4B");
    ASSERT_EQ(trace.events.Size(), 3u);
    EXPECT_EQ(trace.events[2].kind, sim::TraceEvent::Kind::In);
    // The 2-byte IN is kept at 2 bytes; it is not padded to the box's 8.
    EXPECT_EQ(Bytes(trace.events[2]), (std::vector<uint8_t>{0, 0x10}));

    // And the replay sends it as it was read.
    auto shared = std::make_shared<sim::BoxTrace>(std::move(trace));
    sim::TraceReplay replay(shared);
    const std::vector<uint8_t> ver = {0, 0x10, 7, 0, 0, 0, 0, 0};
    // Take receives the request the tool writes. When it matches the recorded OUT, the IN lines
    // that follow it come back as answers.
    const sim::ReplayStep step = replay.Take(ver.data(), ver.size());
    ASSERT_EQ(step.answers.size(), 1u);
    EXPECT_EQ(step.answers[0].report, (std::vector<uint8_t>{0, 0x10}));
}

// The expected bytes are the recorded request. The test copies them and puts got at offset, so the
// tool's request differs from the recording in exactly one byte.
struct DifferenceRow {
    const char* name;
    std::vector<uint8_t> expected;
    size_t offset;
    uint8_t got;
    std::string difference;
};

class RequestDifferenceTest : public ::testing::TestWithParam<DifferenceRow> {};

TEST_P(RequestDifferenceTest, NamesTheFieldWithBothValues) {
    const DifferenceRow& row = GetParam();
    std::vector<uint8_t> got = row.expected;
    got[row.offset] = row.got;
    EXPECT_EQ(sim::DescribeRequestDifference(row.expected, got.data(), got.size()), row.difference);
    // Identical reports give an empty string, which is also what Take reports for a matching
    // request.
    EXPECT_EQ(sim::DescribeRequestDifference(row.expected, row.expected.data(), row.expected.size()), "");
}

// Pads the head with zeros to 64 bytes, so every offset up to 63 exists; unused_byte, for example,
// changes byte 40.
std::vector<uint8_t> Report(std::vector<uint8_t> head) {
    head.resize(64, 0);
    return head;
}

// The field is chosen from byte 1, the code, and byte 3. Multi-byte fields are read little-endian.
// For record_address, bytes 4..7 (00 f0 00 00) give 0x0000f000, and 0x40 at byte 4 makes
// 0x0000f040. For image_size, f8 0a at bytes 8..9 give 0x00000af8. For block_length, 01 at byte 10
// gives 0x00010000. Record data starts at byte 8, so byte 10 is data byte 2. Packet data starts at
// byte 4, so byte 59 is data byte 55. A byte in no field is named by its offset.
INSTANTIATE_TEST_SUITE_P(
    Fields, RequestDifferenceTest,
    ::testing::Values(
        DifferenceRow{"code", Report({0, 16, 3}), 1, 17, "field command code: expected 0x10, got 0x11"},
        DifferenceRow{"sequence", Report({0, 16, 3}), 2, 4, "field sequence: expected 0x03, got 0x04"},
        DifferenceRow{"record_address", Report({0, 14, 3, 1, 0x00, 0xf0, 0, 0}), 4, 0x40,
                      "field address: expected 0x0000f000, got 0x0000f040"},
        DifferenceRow{"record_data", Report({0, 14, 3, 1, 0, 0, 0, 0, 9, 9, 9}), 10, 8,
                      "field data byte 2: expected 0x09, got 0x08"},
        DifferenceRow{"image_size", Report({0, 14, 3, 2, 0, 0, 0, 0, 0xf8, 0x0a}), 9, 0x0b,
                      "field image size: expected 0x00000af8, got 0x00000bf8"},
        DifferenceRow{"block_length", Report({0, 105, 3, 1, 0, 0, 0, 0, 0, 0, 1}), 10, 2,
                      "field block length: expected 0x00010000, got 0x00020000"},
        DifferenceRow{"packet_data", Report({0, 105, 3, 2}), 59, 1, "field data byte 55: expected 0x00, got 0x01"},
        DifferenceRow{"i2c_register", Report({0, 2, 3, 1, 0xa0, 1, 16}), 6, 17,
                      "field register address: expected 0x00000010, got 0x00000011"},
        DifferenceRow{"unused_byte", Report({0, 16, 3}), 40, 1, "field byte 40: expected 0x00, got 0x01"}),
    [](const auto& row) { return std::string(row.param.name); });

// A length mismatch is named on its own, with both lengths as decimal byte counts.
TEST(RequestDifference, NamesAReportOfAnotherLength) {
    const std::vector<uint8_t> expected(8, 0);
    const std::vector<uint8_t> got(6, 0);
    EXPECT_EQ(sim::DescribeRequestDifference(expected, got.data(), got.size()),
              "field report length: expected 8 bytes, got 6");
}

// Uses EXPECT, not ASSERT, so a failed parse is marked as a test failure while the trace is still
// returned and the test goes on.
std::shared_ptr<const sim::BoxTrace> Parse(const std::string& text) {
    auto trace = std::make_shared<sim::BoxTrace>();
    std::string error;
    EXPECT_TRUE(sim::ParseBoxTrace(text, *trace, error)) << error;
    return trace;
}

// An 8-byte VER request (code 0x10) with sequence 1, written as a trace's OUT line holds it.
constexpr const char* kVer = "0010010000000000";
constexpr const char* kRun = "000e020400000000";  // LOAD run step

TEST(TraceReplay, AnswersAsRecordedAndLeavesAndReturnsWhereTheBoxDid) {
    sim::TraceReplay replay(Parse(std::string(kBox) + "0 OPEN\n10 OUT " + kVer + "\n12 IN 0010018913000000\n" +
                                  "20 OUT " + kRun + "\n" + "21 OUT " + kVer + "\n21 FAILED\n" +
                                  "5020 OPEN\n5020 OUT 0010030000000000\n"));
    const std::vector<uint8_t> ver = {0, 0x10, 1, 0, 0, 0, 0, 0};
    const sim::ReplayStep first = replay.Take(ver.data(), ver.size());
    ASSERT_EQ(first.difference, "");
    ASSERT_EQ(first.answers.size(), 1u);
    // The answer's delay is its time less the request's: 12 − 10 = 2 ms.
    EXPECT_EQ(first.answers[0].delayMs, 2u);
    EXPECT_EQ(first.answers[0].report[3], 0x89);

    const std::vector<uint8_t> run = {0, 0x0e, 2, 4, 0, 0, 0, 0};
    const sim::ReplayStep restart = replay.Take(run.data(), run.size());
    EXPECT_TRUE(restart.departs);
    ASSERT_TRUE(restart.returnAfterMs.has_value());
    // Measured from the run request at 20 to the OPEN at 5020, which is 5000 ms, less
    // kReturnLeadMs.
    EXPECT_EQ(*restart.returnAfterMs, 5000u - sim::TraceReplay::kReturnLeadMs);

    // The write that failed while the box was away is not expected of the tool.
    EXPECT_EQ(replay.Difference(), "line 9, a request the tool did not send: VER (code 16)");
    const std::vector<uint8_t> changed = {0, 0x10, 4, 0, 0, 0, 0, 0};
    const sim::ReplayStep stop = replay.Take(changed.data(), changed.size());
    EXPECT_EQ(stop.difference, "line 9, field sequence: expected 0x03, got 0x04");
    // A request that differs is not written. The replay keeps the difference, so Difference()
    // returns the same text afterwards.
    EXPECT_FALSE(stop.written);
    EXPECT_EQ(replay.Difference(), stop.difference);
}

TEST(TraceReplay, ABoxNeverOpenedAgainNeverReturnsAndExtraRequestsAreNamed) {
    sim::TraceReplay replay(Parse(std::string(kBox) + "0 OPEN\n20 OUT " + kRun + "\n"));
    const std::vector<uint8_t> run = {0, 0x0e, 2, 4, 0, 0, 0, 0};
    const sim::ReplayStep restart = replay.Take(run.data(), run.size());
    EXPECT_TRUE(restart.departs);
    EXPECT_FALSE(restart.returnAfterMs.has_value());
    // Every recorded request has been sent, so nothing is outstanding and Difference() is empty.
    EXPECT_EQ(replay.Difference(), "");
    const sim::ReplayStep extra = replay.Take(run.data(), run.size());
    // A request past the end names the trace's last line and decodes the request's code, here 0x0e
    // as LOAD.
    EXPECT_EQ(extra.difference, "after line 3 the trace has no more requests, got LOAD (code 14)");
}

TEST(TraceReplay, AFailedWriteAfterWhichTheBoxIsNeverOpenedIsWhereItWasPulledOut) {
    sim::TraceReplay replay(Parse(std::string(kBox) + "0 OPEN\n20 OUT " + kVer + "\n20 FAILED\n"));
    const std::vector<uint8_t> ver = {0, 0x10, 1, 0, 0, 0, 0, 0};
    const sim::ReplayStep step = replay.Take(ver.data(), ver.size());
    EXPECT_FALSE(step.written);
    EXPECT_TRUE(step.departs);
    EXPECT_FALSE(step.returnAfterMs.has_value());
}

}  // namespace
