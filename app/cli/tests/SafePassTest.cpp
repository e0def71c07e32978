// The sleep guard around an update pass: in-process, on the virtual clock
// with the simulated bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/tests/CliRun.h"
#include "app/cli/tests/SafePassFixture.h"

namespace {

class SafePassTest : public SafePassFixture<> {};

TEST_F(SafePassTest, SleepGuardIsHeldFromThePassStartToAfterItsLastReport) {
    RecordingSleepGuard guard(&box);
    const CliRun run = RunCli({"--cli"}, ToolHooks{&guard});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(guard.acquired, 1);
    EXPECT_EQ(guard.released, 1);
    EXPECT_EQ(guard.reportsWhenReleased, box.ReceivedReports().size());
    EXPECT_FALSE(Contains(run.err, "may sleep")) << run.err;
}

// The note comes once in a run, and only where a box is about to be changed.
TEST_F(SafePassTest, WithoutSleepGuardThePassGoesOnAndSaysSoOnceWhenABoxIsToBeChanged) {
    sim::BoxConfig second;
    second.path = L"sim:1209:0001:SIM0002";
    second.serialNumber = L"SIM0002";
    bus->AddBox(second);
    const std::string note = "Note: the machine may sleep during the update: no system bus\n";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool noted;
    };
    const Case cases[] = {
        {{"--cli"}, 0, true},
        {{"--cli", "--all"}, 0, true},  // two passes, one note
        {{"--cli", "--serial", "SIM0002", "--serial", "SIM0001"}, 0, true},
        {{"--cli", "--serial", "SN9999"}, 3, false},  // no box to change
        {{"--cli", "--serial", "SN9998", "--serial", "SN9999"}, 3, false},
        {{"--cli", "--serial", "SN9999", "--serial", "SIM0002"}, 1, true},  // one absent, one changed
        {{"--status"}, 0, false},
        {{"--list"}, 0, false},
    };
    for (const Case& test : cases) {
        const std::string command = ::testing::PrintToString(test.arguments);
        RecordingSleepGuard guard(nullptr, false);
        const CliRun run = RunCli(test.arguments, ToolHooks{&guard});
        EXPECT_EQ(run.status, test.status) << command << run.out << run.err;
        EXPECT_EQ(Contains(run.err, note), test.noted) << command << run.err;
        EXPECT_EQ(run.err.find(note), run.err.rfind(note)) << command << run.err;
        EXPECT_FALSE(Contains(run.out, "may sleep")) << command << run.out;
    }
}

// A program that runs several passes (the dialog) says it once too, and
// holds the guard for each pass.
TEST(PassSleepGuardTest, SaysTheNoteAtTheFirstChangeOfTheRunOnly) {
    RecordingSleepGuard guard(nullptr, false);
    std::vector<std::string> said;
    PassSleepGuard sleep(guard, [&said](const std::string& line) { said.push_back(line); });
    sleep.OnPassStarted();
    EXPECT_TRUE(said.empty()) << "said before any change";
    sleep.OnPassEnded();
    for (int pass = 0; pass < 2; ++pass) {
        sleep.OnPassStarted();
        sleep.OnChangesStarting();
        sleep.OnChangesEnded();
        sleep.OnPassEnded();
    }
    EXPECT_EQ(said, std::vector<std::string>{"Note: the machine may sleep during the update: no system bus"});
    EXPECT_EQ(guard.acquired, 3);
    EXPECT_EQ(guard.released, 3);

    RecordingSleepGuard granted;
    PassSleepGuard held(granted, [&said](const std::string& line) { said.push_back(line); });
    held.OnPassStarted();
    held.OnChangesStarting();
    EXPECT_EQ(said.size(), 1u) << "a guard that is held is not noted";
}

}  // namespace
