// The terminal says what a --cli pass waits for: each wait for the box (the
// pause while it restarts, its return as loader or main program) with its
// seconds and bound, and the whole pass's time at the end. In-process, on the
// virtual clock with the built-in simulated box.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/cli/tests/CliRun.h"
#include "app/pass/UpdatePassObserver.h"
#include "app/pass/tests/TestSupport.h"
#include "platform/Clock.h"
#include "platform/VirtualClock.h"

namespace {

// What a pass observer of the tool is told of the pass's time and waits.
class PassRecorder final : public IUpdatePassObserver {
public:
    void OnPassStarted() override { startTick = platform::GetTickCount(); }
    void OnPassEnded() override { endTick = platform::GetTickCount(); }
    void OnBoxWaitProgress(const BoxWaitProgress& progress) override {
        if (progress.state == BoxWaitState::Ended) ends.push_back(progress);
    }
    // The pass's time as the terminal should show it.
    std::string PassTimeLine() const {
        return "Pass time: " + std::to_string((endTick - startTick + 500) / 1000) + " s\n";
    }

    uint32_t startTick = 0;
    uint32_t endTick = 0;
    std::vector<BoxWaitProgress> ends;
};

bool IsWaitLine(const std::string& line) {
    return line.rfind("waiting for the box", 0) == 0 || line.rfind("waited ", 0) == 0 || line.rfind("the box ", 0) == 0;
}

class WaitDisplayTest : public ::testing::Test {
protected:
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    TestImages images;  // small images: a quick pass
    PassRecorder recorder;
    ToolHooks hooks{nullptr, &recorder};
};

// The three restarts of a pass, as the simulated box makes them: it is off the
// bus for 3 s after each; the loader is looked for after 1 s, the main
// program after 15 s.
const std::vector<std::string> kWaitLinesOfAPass = {
    "waiting for the box to restart: 0 s of 1 s",
    "waited 1 s for the box to restart",
    "waiting for the box to come back as loader: 0 s of 60 s",
    "the box is back as loader after 2 s",
    "waiting for the box to restart: 0 s of 15 s",
    "waited 15 s for the box to restart",
    "waiting for the box to come back as main program: 0 s of 60 s",
    "the box is back as main program after 0 s",
    "waiting for the box to restart: 0 s of 15 s",
    "waited 15 s for the box to restart",
    "waiting for the box to come back as main program: 0 s of 60 s",
    "the box is back as main program after 0 s",
};

TEST_F(WaitDisplayTest, PipeGetsOneLineAsEachWaitStartsAndOneAsItEndsInTheirStages) {
    const CliRun run = RunCli({"--cli", "--simulate"}, hooks);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::vector<std::string> waits;
    for (const std::string& line : Lines(run.out)) {
        if (IsWaitLine(line)) waits.push_back(line);
    }
    EXPECT_EQ(waits, kWaitLinesOfAPass) << run.out;
    // The microcontroller's two restarts come in its stage, the reset's in the FPGA stage.
    const size_t mcu = run.out.find("Updating uCOM.\n");
    const size_t fpga = run.out.find("Updating FPGA.\n");
    const size_t spirom = run.out.find("Updating SPIROM.\n");
    ASSERT_TRUE(mcu < fpga && fpga < spirom) << run.out;
    EXPECT_EQ(Count(run.out.substr(mcu, fpga - mcu), "waiting for the box"), 4u) << run.out;
    EXPECT_EQ(Count(run.out.substr(fpga, spirom - fpga), "waiting for the box"), 2u) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << "no redraws on a pipe";
}

TEST_F(WaitDisplayTest, TerminalRedrawsEachWaitInPlaceWithItsSecondsAndBound) {
    const CliRun run = RunCliOnTerminal({"--cli", "--simulate"}, hooks);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string& out = run.out;
    // Both 15 s pauses count every second, each second drawn once, on one line.
    for (int second = 0; second < 15; ++second) {
        EXPECT_EQ(Count(out, "\rwaiting for the box to restart: " + std::to_string(second) + " s of 15 s"), 2u)
            << second;
    }
    const size_t first = out.find("\rwaiting for the box to restart: 0 s of 15 s");
    const size_t ended = out.find("\rwaited 15 s for the box to restart", first);
    ASSERT_LT(ended, out.size());
    EXPECT_EQ(out.substr(first, ended - first).find('\n'), std::string::npos) << "redrawn in place";
    // The loader's return: polled every 500 ms, each second drawn once.
    EXPECT_EQ(Count(out, "\rwaiting for the box to come back as loader: 0 s of 60 s"), 1u) << out;
    EXPECT_EQ(Count(out, "\rwaiting for the box to come back as loader: 1 s of 60 s"), 1u) << out;
    EXPECT_NE(out.find("\rthe box is back as loader after 2 s"), std::string::npos) << out;
    // The bar stops on a line of its own before a wait instead of standing frozen.
    EXPECT_NE(out.find(")\n\rwaiting for the box to restart: 0 s of 1 s"), std::string::npos) << out;
    // Each ended wait keeps its own line; the stage's bar comes back below it.
    EXPECT_EQ(Count(out, " s for the box to restart"), 3u);
    EXPECT_NE(out.find("\n\ruCOM ["), std::string::npos) << out;
    EXPECT_TRUE(Contains(out, "update ver.1.0.1\nUpdate succeeded.\n")) << out;
}

TEST_F(WaitDisplayTest, PassTimeFollowsTheLastStatusTextAndStandardOutputStillEndsWithIt) {
    const CliRun run = RunCli({"--cli", "--simulate"}, hooks);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // 500 + 1000 ms before the transfers, three restarts of at least 3 s,
    // two of 15 s: the pass takes longer than 35 s.
    EXPECT_GT(recorder.endTick - recorder.startTick, 35000u);
    EXPECT_TRUE(Contains(run.err, recorder.PassTimeLine())) << run.err;
    const std::string last = "Update succeeded.\n";
    EXPECT_EQ(run.out.compare(run.out.size() - last.size(), last.size(), last), 0) << run.out;

    // A pass that failed has its time too; one that found no box has none.
    const CliRun failed = RunCli({"--cli", "--simulate", "--sim-fault", "FLW2.blockend@0#every=crc"}, hooks);
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(Contains(failed.err, recorder.PassTimeLine())) << failed.err;
    const CliRun none = RunCli({"--cli", "--simulate", "--sim-box", "absent"});
    EXPECT_EQ(none.status, 3);
    EXPECT_FALSE(Contains(none.err, "Pass time")) << none.err;
}

TEST_F(WaitDisplayTest, ABoxThatDoesNotComeBackSaysSoAfterItsBound) {
    const CliRun run = RunCli({"--cli", "--simulate", "--sim-fault", "RESET=return:80000"}, hooks);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out,
                         "waiting for the box to come back as main program: 0 s of 60 s\n"
                         "the box did not come back as main program within 60 s\n"
                         "FPGA: failed at "))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "\nError: Updating FPGA.\n")) << run.out;
    ASSERT_FALSE(recorder.ends.empty());
    EXPECT_FALSE(recorder.ends.back().back);
    EXPECT_GT(recorder.ends.back().elapsedMs, recorder.ends.back().boundMs);
}

// A pass observer of the tool is told every part of every wait.
TEST_F(WaitDisplayTest, PassObserverIsToldEachPartOfEachWaitWithItsBound) {
    ASSERT_EQ(RunCli({"--cli", "--simulate"}, hooks).status, 0);
    const std::vector<BoxWaitKind> kinds = {BoxWaitKind::Restart, BoxWaitKind::ReturnAsLoader,
                                            BoxWaitKind::Restart, BoxWaitKind::ReturnAsMainProgram,
                                            BoxWaitKind::Restart, BoxWaitKind::ReturnAsMainProgram};
    const std::vector<uint32_t> bounds = {1000, 60000, 15000, 60000, 15000, 60000};
    ASSERT_EQ(recorder.ends.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(recorder.ends[i].kind, kinds[i]) << i;
        EXPECT_EQ(recorder.ends[i].boundMs, bounds[i]) << i;
        EXPECT_TRUE(recorder.ends[i].back) << i;
    }
}

}  // namespace
