// The trace reader as a stream: a trace read in pieces (a file chunk by
// chunk) is the trace read at once, whatever the cuts; what the reader and
// the trace keep is bounded by the file, counted in bytes; and a trace file
// is read through, never whole into memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/TemporaryFolder.h"
#include "sim/BoxTrace.h"

namespace {

constexpr const char* kBox = "# box vendor=1209 product=0001 port=1 serial=SN1 path=sim:x input=8 output=8\n";

struct Outcome {
    bool accepted = false;
    std::string error;
    std::vector<std::string> events;  // "line ms kind hex"
};

Outcome Describe(bool accepted, const std::string& error, const sim::BoxTrace& trace) {
    Outcome outcome{accepted, error, {}};
    for (size_t i = 0; i < trace.events.Size(); ++i) {
        const sim::TraceEvent& event = trace.events[i];
        std::string text = std::to_string(event.line) + ' ' + std::to_string(event.ms) + ' ' +
                           std::to_string(static_cast<int>(event.kind)) + ' ';
        for (const uint8_t byte : event.Report()) text += std::to_string(byte) + ',';
        outcome.events.push_back(text);
    }
    return outcome;
}

Outcome AtOnce(const std::string& text) {
    sim::BoxTrace trace;
    std::string error;
    const bool accepted = sim::ParseBoxTrace(text, trace, error);
    return Describe(accepted, error, trace);
}

Outcome InPieces(const std::string& text, size_t pieceSize) {
    sim::BoxTrace trace;
    std::string error;
    sim::BoxTraceReader reader(trace);
    bool accepted = true;
    for (size_t at = 0; accepted && at < text.size(); at += pieceSize) {
        accepted = reader.Feed(std::string_view(text).substr(at, pieceSize), error);
    }
    accepted = accepted && reader.Finish(error);
    return Describe(accepted, error, trace);
}

struct PiecesRow {
    const char* name;
    std::string text;
};

class TraceInPiecesTest : public ::testing::TestWithParam<PiecesRow> {};

// Every cut: inside a line, between a carriage return and its line end, in a
// line too long to keep, at the end of a text without a last line end.
TEST_P(TraceInPiecesTest, ReadsAsTheWholeText) {
    const Outcome whole = AtOnce(GetParam().text);
    for (const size_t pieceSize : {1, 2, 3, 7, 64, 5000, 100000}) {
        const Outcome pieces = InPieces(GetParam().text, pieceSize);
        EXPECT_EQ(pieces.accepted, whole.accepted) << "pieces of " << pieceSize;
        EXPECT_EQ(pieces.error, whole.error) << "pieces of " << pieceSize;
        EXPECT_EQ(pieces.events, whole.events) << "pieces of " << pieceSize;
    }
}

const std::string kEvents =
    "0 OPEN\r\n4 OUT 0010070000000000\r\n5 IN 0010070100\n# note\n6 OUT 0010080000000000\n6 FAILED";

INSTANTIATE_TEST_SUITE_P(
    Texts, TraceInPiecesTest,
    ::testing::Values(
        PiecesRow{"accepted_crlf_no_last_line_end", kBox + kEvents},
        PiecesRow{"accepted_long_comment", kBox + std::string("#") + std::string(50000, 'c') + "\n" + kEvents},
        PiecesRow{"box_line_too_long", "# box " + std::string(9000, 'v') + "\n" + kEvents},
        PiecesRow{"box_line_longest", "# box vendor=1209 product=0001 path=p input=8 output=8 x=" +
                                          std::string(sim::kMaxTraceLineChars - 57, 'v') + "\r\n0 OPEN\n"},
        PiecesRow{"box_line_one_too_long", "# box vendor=1209 product=0001 path=p input=8 output=8 x=" +
                                               std::string(sim::kMaxTraceLineChars - 56, 'v') + "\r\n"},
        PiecesRow{"event_line_too_long", kBox + std::string("0 IN ") + std::string(3000, '0') + "\n"},
        PiecesRow{"broken_in_the_middle", kBox + kEvents + "\n7 OPEN x\n8 OPEN\n"}, PiecesRow{"empty", ""},
        PiecesRow{"only_line_ends", "\n\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// A text of `size` bytes or a little more: the box line and `line` again and again.
std::string Repeated(const std::string& box, const std::string& line, size_t size) {
    std::string text = box;
    while (text.size() < size) text += line;
    return text;
}

// The text is made by the test that reads it: megabytes made for every row
// when the program starts would cost each of its tests that time.
struct BoundRow {
    const char* name;
    std::string box;
    std::string line;
    size_t size;
};

class TraceMemoryBoundTest : public ::testing::TestWithParam<BoundRow> {};

// What a trace keeps, counted: its event records and report bytes, at most
// four times the bytes of its text (beyond the first block of each), for the
// shortest lines of each kind and for a pass's worth of full reports.
TEST_P(TraceMemoryBoundTest, KeepsAtMostFourTimesTheText) {
    const BoundRow& row = GetParam();
    const std::string text = Repeated(row.box, row.line, row.size);
    sim::BoxTrace trace;
    std::string error;
    ASSERT_TRUE(sim::ParseBoxTrace(text, trace, error)) << error;
    ASSERT_GT(trace.events.Size(), 50000u);
    const size_t firstBlocks = sim::BoxTrace::kEventsPerBlock * sizeof(sim::TraceEvent) + sim::ByteBlocks::kBlockBytes;
    EXPECT_LE(trace.HeldBytes(), 4 * text.size() + firstBlocks)
        << trace.events.Size() << " events of a text of " << text.size() << " bytes";
}

const std::string kFullOut = "1 OUT 0069030200" + std::string(2 * 123, 'a') + "\n";
const std::string kFullIn = "1 IN 0069030000" + std::string(2 * 123, '0') + "\n";
const std::string kFullBox = "# box vendor=1209 product=0001 path=p input=128 output=128\n";

INSTANTIATE_TEST_SUITE_P(
    Shapes, TraceMemoryBoundTest,
    ::testing::Values(BoundRow{"opens", kBox, "0 OPEN\n", 3 << 20},
                      BoundRow{"one_byte_answers", kFullBox + "0 OUT " + std::string(256, '0') + "\n", "0 IN 00\n",
                               3 << 20},
                      BoundRow{"one_byte_requests", "# box vendor=1209 product=0001 path=p input=1 output=1\n",
                               "0 OUT 00\n", 3 << 20},
                      BoundRow{"failed_writes", kBox, "0 OUT 0010000000000000\n0 FAILED\n", 3 << 20},
                      BoundRow{"full_reports", kFullBox, kFullOut + kFullIn, 16 << 20}),
    [](const auto& row) { return std::string(row.param.name); });

// Between pieces the reader keeps the start of one line only, however long
// the line (a comment line may be of any length).
TEST(TraceReader, KeepsOnlyTheStartOfALongLineBetweenPieces) {
    sim::BoxTrace trace;
    sim::BoxTraceReader reader(trace);
    std::string error;
    ASSERT_TRUE(reader.Feed(kBox, error)) << error;
    ASSERT_TRUE(reader.Feed("#", error)) << error;
    const std::string piece(4096, 'c');
    for (int i = 0; i < 1024; ++i) {  // 4 MiB of one comment line
        ASSERT_TRUE(reader.Feed(piece, error)) << error;
        ASSERT_LE(reader.HeldBytes(), sim::kMaxTraceLineChars + 64);
    }
    ASSERT_TRUE(reader.Feed("\n0 OPEN\n", error)) << error;
    ASSERT_TRUE(reader.Finish(error)) << error;
    ASSERT_EQ(trace.events.Size(), 1u);
    EXPECT_EQ(trace.events[0].line, 3u);
}

TEST(TraceReader, RefusesTextBeyondTheBound) {
    sim::BoxTrace trace;
    sim::BoxTraceReader reader(trace);
    std::string error;
    const std::string comments = Repeated("", "# " + std::string(1000, 'c') + "\n", 1 << 20);
    bool accepted = reader.Feed(kBox, error);
    size_t fed = std::string(kBox).size();
    while (accepted && fed <= sim::kMaxTraceBytes) {
        accepted = reader.Feed(comments, error);
        fed += comments.size();
    }
    EXPECT_FALSE(accepted);
    EXPECT_EQ(error, "the trace is larger than 256 MiB");
    EXPECT_FALSE(reader.Finish(error));
    EXPECT_EQ(error, "the trace is larger than 256 MiB");
}

// A file is read chunk by chunk (lines cut at chunk ends) into the same trace
// as its text; what is not a regular file, or is missing, is refused by name.
TEST(TraceFile, ReadsAsItsTextAndRefusesWhatIsNoRegularFile) {
    testing_support::TemporaryFolder folder("zemk-trace-file");
    ASSERT_FALSE(folder.Path().empty());
    const std::string text = Repeated(kFullBox, kFullOut + kFullIn + "# a note\r\n", 300000);
    const std::filesystem::path file = folder.Path() / "pass.trace";
    std::ofstream(file, std::ios::binary) << text;

    sim::BoxTrace trace;
    std::string error;
    ASSERT_TRUE(sim::ReadBoxTraceFile(file, trace, error)) << error;
    EXPECT_EQ(Describe(true, error, trace).events, AtOnce(text).events);

    EXPECT_FALSE(sim::ReadBoxTraceFile(folder.Path(), trace, error));
    EXPECT_EQ(error, "not a regular file");
    EXPECT_FALSE(sim::ReadBoxTraceFile(folder.Path() / "missing.trace", trace, error));
    EXPECT_EQ(error.rfind("cannot read it: ", 0), 0u) << error;

    std::ofstream(file, std::ios::binary | std::ios::app) << "1 OPEN\n\n";
    EXPECT_FALSE(sim::ReadBoxTraceFile(file, trace, error));
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 2;
    EXPECT_EQ(error, "line " + std::to_string(lines) + ": an empty line");
}

}  // namespace
