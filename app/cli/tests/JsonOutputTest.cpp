// --json end to end on the virtual clock with the simulated bus: standard
// output holds only the events, one JSON object per line; the text goes to
// standard error; the events of a pass come in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/tests/CliRun.h"
#include "app/cli/tests/TextChecks.h"
#include "app/events/tests/JsonLineCheck.h"
#include "app/pass/tests/TestSupport.h"
#include "platform/VirtualClock.h"

namespace {

// The value of the text field `field` of a line ("" when it has none).
std::string Field(const std::string& line, const std::string& field) {
    const std::string key = "\"" + field + "\": \"";
    const size_t start = line.find(key);
    // An absent field and an empty value both give "", so a check for "" cannot tell them apart.
    if (start == std::string::npos) return {};
    const size_t from = start + key.size();
    // With no closing quote, find gives npos and substr clamps, so the rest of the line is
    // returned.
    return line.substr(from, line.find('"', from) - from);
}

std::vector<std::string> EventNames(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    // Each line yields one name, with "" for a line without the field, so names[i] always belongs
    // to lines[i].
    for (const std::string& line : lines) names.push_back(Field(line, "event"));
    return names;
}

// The lines of the events named `event` (of the box `serial`, if not empty).
std::vector<std::string> Events(const std::vector<std::string>& lines, const std::string& event,
                                const std::string& serial = {}) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        // An empty serial matches every box; a line without a serial field never matches a
        // non-empty one.
        if (Field(line, "event") == event && (serial.empty() || Field(line, "serial") == serial)) {
            found.push_back(line);
        }
    }
    return found;
}

size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    // Not found returns names.size(), one past the last index, so a test that compares with a
    // valid index fails.
    return names.size();
}

class JsonOutputTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the clock exists here; every run then starts
    // from the same local time.
    JsonOutputTest() { clock->SetLocalTime({2026, 12, 18, 9, 30, 0, 60}); }

    // Standard output of the run: every line one event, or the test fails.
    static std::vector<std::string> EventLines(const CliRun& run) {
        EXPECT_FALSE(run.out.empty());
        // The last event must also end with a newline, so a half-written line would show up here.
        EXPECT_EQ(run.out.back(), '\n');
        const std::vector<std::string> lines = Lines(run.out);
        for (const std::string& line : lines) {
            EXPECT_TRUE(JsonLineCheck::IsObject(line)) << line;
            // rfind at position 0 is a prefix test: the schema comes first and the event name
            // second on every line.
            EXPECT_EQ(line.rfind(R"({"schema": 1, "event": ")", 0), 0U) << line;
            EXPECT_FALSE(Field(line, "time").empty()) << line;
        }
        return lines;
    }

    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    TestImages images;
};

TEST_F(JsonOutputTest, StandardOutputHoldsOnlyEventsAndTheTextGoesToStandardError) {
    const CliRun run = RunCli({"--cli", "--simulate", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = EventLines(run);
    // The same human text must appear on standard error and never on standard output, which
    // carries events only.
    EXPECT_EQ(run.out.find("Device detected.\n"), std::string::npos);
    EXPECT_NE(run.err.find("Device detected.\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Pass time: "), std::string::npos) << run.err;
}

TEST_F(JsonOutputTest, APassTellsItsEventsInItsOrder) {
    platform::LocalTime start{2026, 12, 18, 9, 30, 0, 60};
    // The clock is reset before each run so the plain and JSON passes see the same times and take
    // the same path.
    clock->SetLocalTime(start);
    const CliRun plain = RunCli({"--cli", "--simulate"});
    clock->SetLocalTime(start);
    const CliRun run = RunCli({"--cli", "--simulate", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = EventLines(run);
    const std::vector<std::string> names = EventNames(lines);
    ASSERT_GE(names.size(), 6U);
    EXPECT_EQ(names[0], "run-started");
    EXPECT_EQ(names[1], "pass-started");
    EXPECT_EQ(names[names.size() - 2], "outcome");
    EXPECT_EQ(names.back(), "run-ended");
    // Every status text as the pass says it, and as the plain run prints it, in order.
    std::vector<std::string> texts;
    for (const std::string& line : Events(lines, "status")) texts.push_back(Field(line, "text"));
    std::vector<std::string> printed;
    // This keeps the plain output's order and drops lines that are not status texts, so equality
    // checks both the set of texts and their order.
    for (const std::string& line : Lines(plain.out)) {
        if (std::find(texts.begin(), texts.end(), line) != texts.end()) printed.push_back(line);
    }
    EXPECT_EQ(texts, printed) << plain.out;
    EXPECT_EQ(texts.front(), "Device detected.");
    // Each stage starts after its status text and ends before the next one.
    const size_t fpga = static_cast<size_t>(
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& line) { return Field(line, "text") == "Updating FPGA."; }) -
        lines.begin());
    ASSERT_LT(fpga + 1, lines.size());
    // The FPGA stage's started event must come right after its status text, with nothing in
    // between.
    EXPECT_EQ(Field(lines[fpga + 1], "event"), "stage-progress");
    EXPECT_EQ(Field(lines[fpga + 1], "state"), "started");
    // The waits: each part started, then ended, with how.
    const std::vector<std::string> ended = Events(lines, "wait-ended");
    // Equal counts of started and ended waits; each ended wait must say how it ended.
    EXPECT_EQ(Events(lines, "wait-started").size(), ended.size());
    ASSERT_FALSE(ended.empty());
    for (const std::string& line : ended) EXPECT_FALSE(Field(line, "how").empty()) << line;
    const std::string outcome = Events(lines, "outcome").front();
    EXPECT_EQ(Field(outcome, "result"), "succeeded");
    EXPECT_EQ(Field(outcome, "serial"), "SIM0001");
    // The last line, run-ended, carries the exit status and the per-result counts.
    EXPECT_NE(lines.back().find(R"("exitStatus": 0, "boxes": 1)"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find(R"("succeeded": 1, "failed": 0)"), std::string::npos) << lines.back();
}

TEST_F(JsonOutputTest, AFailedPassTellsItsRetriesWhyAndWhereItsLogWent) {
    const CliRun run = RunCli({"--cli", "--simulate", "--json", "--sim-fault", "FLW2.blockend@0#every=crc"});
    // Exit status 1 means a pass ran and failed.
    ASSERT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = EventLines(run);
    const std::vector<std::string> retries = Events(lines, "block-retried");
    // Two retries are reported, numbered 1 and 2, and the failure reason then names the third
    // attempt as the one that gave up.
    ASSERT_EQ(retries.size(), 2U) << run.out;
    EXPECT_NE(retries[0].find(R"("stage": "FPGA", "block": 1, "blocks": 2, "attempt": 1)"), std::string::npos)
        << retries[0];
    EXPECT_NE(retries[1].find(R"("attempt": 2)"), std::string::npos) << retries[1];
    const std::string outcome = Events(lines, "outcome").front();
    EXPECT_EQ(Field(outcome, "result"), "failed");
    EXPECT_EQ(Field(outcome, "failedStage"), "FPGA");
    EXPECT_EQ(Field(outcome, "failureReason"), "CRC error in block 1 of 2, third attempt");
    EXPECT_FALSE(Field(outcome, "nextStep").empty());
    const std::string logFile = Field(outcome, "logFile");
    // The outcome names a log file that must exist when the run returns.
    EXPECT_TRUE(std::filesystem::exists(logFile)) << outcome;
    EXPECT_NE(lines.back().find(R"("exitStatus": 1)"), std::string::npos) << lines.back();
}

TEST_F(JsonOutputTest, SeveralBoxesTellEachBoxInItsOwnOrder) {
    const CliRun run =
        RunCli({"--cli", "--all", "--simulate=3", "--json", "--sim-fault", "SIM0002:FLW2.blockend@0#every=crc"});
    ASSERT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = EventLines(run);
    // Several boxes are reported in the first event's mode field.
    EXPECT_NE(lines.front().find(R"("mode": "several boxes")"), std::string::npos);
    for (const std::string serial : {"SIM0001", "SIM0002", "SIM0003"}) {
        std::vector<std::string> own;
        for (const std::string& line : lines) {
            // Lines without a serial, such as run-started and run-ended, are left out of each
            // box's list.
            if (Field(line, "serial") == serial) own.push_back(line);
        }
        const std::vector<std::string> names = EventNames(own);
        ASSERT_GE(names.size(), 3U) << serial;
        EXPECT_EQ(names.front(), "box-seen") << serial;
        EXPECT_EQ(names[1], "pass-started") << serial;
        EXPECT_EQ(names.back(), "outcome") << serial;
        // IndexOf finds the first outcome, so this holds only when the box has a single outcome
        // and it comes last.
        EXPECT_EQ(IndexOf(names, "outcome"), names.size() - 1) << serial;
        EXPECT_EQ(Field(own.back(), "result"), serial == std::string("SIM0002") ? "failed" : "succeeded");
    }
    EXPECT_NE(lines.back().find(R"("exitStatus": 1, "boxes": 3, "counts": {"succeeded": 2, "failed": 1)"),
              std::string::npos)
        << lines.back();
}

TEST_F(JsonOutputTest, ListAndStatusTellOneEventPerBox) {
    const CliRun list = RunCli({"--list", "--simulate=2", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> listed = EventLines(list);
    // Listing sends one box-listed event per simulated box to standard output, while the
    // tab-separated table still goes to standard error.
    EXPECT_EQ(EventNames(listed), (std::vector<std::string>{"run-started", "box-listed", "box-listed", "run-ended"}));
    EXPECT_EQ(Field(listed[1], "serial"), "SIM0001");
    EXPECT_NE(list.err.find("SIM0002\t"), std::string::npos) << list.err;

    const CliRun status = RunCli({"--status", "--simulate=2", "--json"});
    ASSERT_EQ(status.status, 0) << status.err;
    const std::vector<std::string> shown = EventLines(status);
    EXPECT_EQ(EventNames(shown), (std::vector<std::string>{"run-started", "box-status", "box-status", "run-ended"}));
    EXPECT_EQ(Field(shown[2], "serial"), "SIM0002");
    // Each box-status event says which program the box is running.
    EXPECT_EQ(Field(shown[2], "program"), "main program");
    EXPECT_NE(shown.back().find(R"("exitStatus": 0, "boxes": 2)"), std::string::npos) << shown.back();
    EXPECT_NE(status.err.find("serial\tport\tprogram"), std::string::npos) << status.err;
}

TEST_F(JsonOutputTest, APassThatFindsNoBoxEndsWithAnOutcomeThatNamesNone) {
    // --sim-box absent leaves no matching box, and the serial holds control byte 0x01, which JSON
    // must escape.
    const CliRun run = RunCli({"--cli", "--simulate", "--sim-box", "absent", "--json", "--serial", "SN\x01"});
    // Exit status 3 is used when no box was opened; the summary counts it under notOpened.
    ASSERT_EQ(run.status, 3) << run.err;
    const std::vector<std::string> lines = EventLines(run);
    ASSERT_EQ(EventNames(lines),
              (std::vector<std::string>{"run-started", "pass-started", "status", "outcome", "run-ended"}));
    EXPECT_EQ(Field(lines[2], "text"), "Device not detected.");
    // With no box opened, the outcome has no serial field at all.
    EXPECT_EQ(lines[3].find("\"serial\""), std::string::npos) << lines[3];
    EXPECT_EQ(Field(lines[3], "result"), "not opened");
    EXPECT_NE(lines[3].find(R"("failureReason": "no ZEMK R4 B box with serial number SN\u0001 on the USB bus")"),
              std::string::npos)
        << lines[3];
    EXPECT_NE(lines[4].find(R"("exitStatus": 3, "boxes": 1, "counts": {"succeeded": 0, "failed": 0, "upToDate": 0, )"
                            R"("notOpened": 1)"),
              std::string::npos)
        << lines[4];
}

// Where --json has no meaning the command line is refused, before anything
// is written to standard output.
TEST_F(JsonOutputTest, IsRefusedWhereNothingTellsEvents) {
    // Two command lines where --json is refused: --simulate with no mode chosen, and --identify.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--simulate", "--json"},
                                                      std::vector<std::string>{"--json", "--identify", "SIM0001"}}) {
        const CliRun run = RunCli(arguments);
        // Status 2 means the command line itself was rejected; standard output stays empty and the
        // error text names --json.
        EXPECT_EQ(run.status, 2) << arguments.front();
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("--json"), std::string::npos) << run.err;
    }
}

}  // namespace
