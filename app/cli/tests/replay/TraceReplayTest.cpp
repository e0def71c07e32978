// Wire traces replayed as a box (--sim-replay) on the virtual clock: a
// replay ends as the recorded pass did (exit status, terminal text, device
// log, the same waits), the replayed pass records the very same trace, and
// the first request that differs from the recording is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/tests/CliRun.h"
#include "app/cli/tests/replay/ReplayRun.h"
#include "app/pass/tests/TestSupport.h"
#include "platform/VirtualClock.h"

namespace {

using replay_test::RecordedPass;

// Made absolute before any test changes the current directory: under wine a
// path from the root names the current drive, which is the build's here.
const std::filesystem::path kStoredTraces = std::filesystem::absolute(ZEMK_STORED_TRACES);
constexpr const char* kNoMatch = "the trace does not match this build: ";

std::filesystem::path StoredTrace(const std::string& name) { return kStoredTraces / (name + ".trace"); }

// Replays `trace` (a file's bytes) with --cli and records the replayed pass.
RecordedPass Replay(const std::string& trace) {
    const ScopedWorkingDirectory folder;  // a folder of this process's own for the file
    const std::filesystem::path fileName = folder.Path() / "replayed.trace";
    EXPECT_TRUE(replay_test::WriteFile(fileName, trace));
    return replay_test::RunTracedPass({"--sim-replay", fileName.string()});
}

// The replay came to what the recording came to, with the same waits, and
// traced the very same reports, opens and failed writes at the same times.
void ExpectSamePass(const RecordedPass& recorded, const RecordedPass& replayed, const std::string& recordedTrace) {
    EXPECT_EQ(replayed.terminal.find(kNoMatch), std::string::npos) << replayed.terminal;
    EXPECT_EQ(replayed.status, recorded.status) << replayed.terminal;
    EXPECT_EQ(replayed.terminal, recorded.terminal);
    EXPECT_EQ(replayed.deviceLog, recorded.deviceLog);
    EXPECT_EQ(replayed.elapsedMs, recorded.elapsedMs);
    EXPECT_TRUE(replayed.trace == recordedTrace) << "the replayed pass traced other lines than the recording";
}

// -------------------------------------------------------------- stored traces

class StoredTraceTest : public ::testing::TestWithParam<replay_test::StoredCase> {};

TEST_P(StoredTraceTest, ReplaysToTheRecordedFailureAfterTheRecordedWaits) {
    const replay_test::StoredCase& stored = GetParam();
    const std::string trace = replay_test::ReadTextFile(StoredTrace(stored.name));
    RecordedPass recorded;
    std::string error;
    ASSERT_TRUE(replay_test::ParseOutcome(
        replay_test::ReadTextFile(kStoredTraces / (std::string(stored.name) + ".outcome")), recorded, error))
        << error;
    ASSERT_NE(recorded.status, 0) << "a stored trace is one of a failing pass";

    const RecordedPass replayed = Replay(trace);
    // A trace recorded by an older build names its first difference here;
    // zemk_record_traces records them anew (app/cli/tests/replay/README.md).
    ASSERT_EQ(replayed.terminal.find(kNoMatch), std::string::npos) << replayed.terminal;
    ExpectSamePass(recorded, replayed, trace);
}

INSTANTIATE_TEST_SUITE_P(Stored, StoredTraceTest, ::testing::ValuesIn(replay_test::StoredCases()),
                         [](const auto& row) { return RowNameOf(row.param.name); });

TEST(StoredTraces, StayWellUnderTheirSizeBound) {
    for (const replay_test::StoredCase& stored : replay_test::StoredCases()) {
        EXPECT_LT(std::filesystem::file_size(StoredTrace(stored.name)), 200u * 1024) << stored.name;
    }
}

TEST(StoredTraces, HoldABoxBackLateAndOneNeverBack) {
    // Back late: restarted into the loader, opened again only 20 s later
    // (the tool looks every 500 ms from 1 s on, and gives up after 60 s).
    const std::string late = replay_test::ReadTextFile(StoredTrace("loader-back-late"));
    EXPECT_EQ(late.rfind("# box ", 0), 0u);
    size_t opens = 0;
    for (size_t at = late.find(" OPEN\n"); at != std::string::npos; at = late.find(" OPEN\n", at + 1)) ++opens;
    EXPECT_EQ(opens, 2u);

    const std::string never = replay_test::ReadTextFile(StoredTrace("loader-never-back"));
    size_t neverOpens = 0;
    for (size_t at = never.find(" OPEN\n"); at != std::string::npos; at = never.find(" OPEN\n", at + 1)) ++neverOpens;
    EXPECT_EQ(neverOpens, 1u);
}

// A trace of another build: this build's images differ from the stand-ins the
// trace was recorded with, so the first LOAD record differs and is named.
TEST(StoredTraces, FromAnotherBuildSayPlainlyThatTheyDoNotMatch) {
    const TestImages otherImages;
    const RecordedPass replayed = Replay(replay_test::ReadTextFile(StoredTrace("loader-never-back")));
    EXPECT_NE(replayed.status, 0);
    EXPECT_NE(replayed.terminal.find(std::string(kNoMatch) + "line "), std::string::npos) << replayed.terminal;
    EXPECT_NE(replayed.terminal.find(", field "), std::string::npos) << replayed.terminal;
}

// ----------------------------------------------------------- record, replay

struct RoundTripRow {
    const char* name;
    std::vector<std::string> faults;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripRow> {};

// Recorded with the small test images (a whole pass stays small), replayed,
// and compared: outcome, terminal, device log, waits, and the trace itself.
TEST_P(RoundTripTest, ReplayEndsAsTheRecordingDid) {
    const TestImages images;
    std::vector<std::string> arguments = {"--simulate"};
    for (const std::string& fault : GetParam().faults) arguments.insert(arguments.end(), {"--sim-fault", fault});
    const RecordedPass recorded = replay_test::RunTracedPass(arguments);
    ASSERT_FALSE(recorded.trace.empty());
    if (GetParam().faults.empty()) {
        ASSERT_EQ(recorded.status, 0) << recorded.terminal;
        ASSERT_NE(recorded.terminal.find("Update succeeded."), std::string::npos);
    }
    const RecordedPass replayed = Replay(recorded.trace);
    ExpectSamePass(recorded, replayed, recorded.trace);
}

INSTANTIATE_TEST_SUITE_P(Passes, RoundTripTest,
                         ::testing::Values(RoundTripRow{"succeeds", {}},
                                           RoundTripRow{"ver_unanswered", {"VER#1=noanswer"}},
                                           RoundTripRow{"late_answer", {"IICR#1=late:200"}},
                                           RoundTripRow{"block_crc_every_attempt", {"FLW2.blockend@0#every=crc"}},
                                           RoundTripRow{"reset_never_back", {"RESET=noreturn"}},
                                           RoundTripRow{"reset_back_after_20s", {"RESET=return:20000"}},
                                           RoundTripRow{"main_program_back_wrong", {"LOAD.run#2=wrongmode"}},
                                           RoundTripRow{"pulled_out_in_a_packet", {"FLW2.packet@0#3=unplug"}}),
                         [](const auto& row) { return std::string(row.param.name); });

// ------------------------------------------------------ a changed request

struct ChangedByteRow {
    const char* name;
    const char* match;  // the stored trace's first OUT line that contains this
    size_t offset;      // the report byte changed in it
    const char* named;  // how the difference is named
};

class ChangedRequestTest : public ::testing::TestWithParam<ChangedByteRow> {};

// One byte of one recorded request changed: the tool's request differs from
// the recording there, and the replay stops with line, field, expected, got.
TEST_P(ChangedRequestTest, StopsTheReplayAndNamesTheDifference) {
    const ChangedByteRow& row = GetParam();
    std::string trace = replay_test::ReadTextFile(StoredTrace("loader-back-late"));
    const size_t at = trace.find(row.match);
    ASSERT_NE(at, std::string::npos);
    const size_t lineStart = trace.rfind('\n', at) + 1;
    const size_t lineNumber = static_cast<size_t>(std::count(trace.begin(), trace.begin() + lineStart, '\n')) + 1;
    const size_t hex = trace.find(" OUT ", lineStart) + 5;
    const size_t digit = hex + 2 * row.offset + 1;
    trace[digit] = trace[digit] == '0' ? '1' : '0';

    const RecordedPass replayed = Replay(trace);
    EXPECT_NE(replayed.status, 0);
    const std::string expected = std::string(kNoMatch) + "line " + std::to_string(lineNumber) + ", field " + row.named;
    EXPECT_NE(replayed.terminal.find(expected), std::string::npos) << "expected \"" << expected << "\" in\n"
                                                                   << replayed.terminal;
}

// The requests of the stored trace: "OUT 000e" LOAD, "OUT 0010" VER; the step
// and the first bytes follow the sequence number.
INSTANTIATE_TEST_SUITE_P(Fields, ChangedRequestTest,
                         ::testing::Values(ChangedByteRow{"command_code", " OUT 0010", 1, "command code: expected 0x"},
                                           ChangedByteRow{"sequence", " OUT 0010", 2, "sequence: expected 0x"},
                                           ChangedByteRow{"step", " OUT 000e", 3, "step: expected 0x"},
                                           ChangedByteRow{"record_data", "01001000", 9, "data byte 1: expected 0x"},
                                           ChangedByteRow{"address", "01001000", 5, "address: expected 0x"}),
                         [](const auto& row) { return std::string(row.param.name); });

// -------------------------------------------------------------- usage

TEST(ReplayCommandLine, RefusesOptionsThatContradictTheTraceAndTracesItCannotRead) {
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    const CliRun withFault = RunCli({"--cli", "--sim-replay", "x.trace", "--simulate", "--sim-fault", "VER=seq"});
    EXPECT_EQ(withFault.status, 2);
    EXPECT_TRUE(Contains(withFault.err, "--sim-replay cannot be combined with --sim-fault")) << withFault.err;

    const CliRun missing = RunCli({"--cli", "--sim-replay", "missing.trace"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(Contains(missing.err, "--sim-replay missing.trace: ")) << missing.err;

    ASSERT_TRUE(replay_test::WriteFile(directory.Path() / "broken.trace",
                                       "# box vendor=1209 product=0001 path=p input=128 output=128\n"
                                       "0 OPEN\n"
                                       "5 OUT 0010\n"));
    const CliRun broken = RunCli({"--cli", "--sim-replay", "broken.trace"});
    EXPECT_EQ(broken.status, 2);
    EXPECT_TRUE(Contains(broken.err, "broken.trace: line 3: an output report of 2 bytes")) << broken.err;

    // The file's name and what is quoted from it reach the terminal escaped.
    const CliRun named = RunCli({"--cli", "--sim-replay", "missing\x1b]0;title\x07.trace"});
    EXPECT_EQ(named.status, 2);
    EXPECT_TRUE(Contains(named.err, "--sim-replay missing\\x1B]0;title\\x07.trace: ")) << named.err;
    EXPECT_FALSE(Contains(named.err, "\x1b")) << named.err;
}

}  // namespace
