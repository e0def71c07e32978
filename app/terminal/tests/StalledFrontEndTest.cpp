// A --cli pass whose output stops being taken (a paused console, a pipe whose
// reader stopped) goes on to its end on time: its outcome comes while nothing
// has been written yet, and once the output is taken again it is complete and
// in order; on a terminal the bar's redraws that waited give way to the newest.
// On the virtual clock with the simulated box.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/tests/TextChecks.h"
#include "app/pass/ExitStatus.h"
#include "app/pass/tests/TestSupport.h"
#include "app/terminal/TerminalFrontEnd.h"
#include "app/terminal/tests/StalledOutput.h"
#include "platform/Clock.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

namespace {

// Notes the pass's time and what the streams had taken at its outcome, and
// lets stalled streams go on from there.
class OutcomeWatch final : public IUpdatePassObserver {
public:
    explicit OutcomeWatch(std::vector<StalledOutput*> stalled) : m_stalled(std::move(stalled)) {}

    void OnPassStarted() override { m_startTick = platform::GetTickCount(); }
    void OnStageProgress(PassStage, int32_t state, int32_t) override {
        if (state == update_progress::kRunning) ++progressReports;
    }
    void OnPassOutcome(const PassOutcome& outcome) override {
        passMs = platform::GetTickCount() - m_startTick;
        succeeded = outcome.kind == PassOutcome::Kind::Succeeded;
        for (StalledOutput* output : m_stalled) {
            writtenAtOutcome += output->Text();
            output->Release();
        }
    }

    uint32_t passMs = 0;
    bool succeeded = false;
    std::string writtenAtOutcome;
    size_t progressReports = 0;

private:
    std::vector<StalledOutput*> m_stalled;
    uint32_t m_startTick = 0;
};

struct PassRun {
    int status = -1;
    std::string out, err;
    uint32_t passMs = 0;
    bool succeeded = false;
    std::string writtenAtOutcome;
    size_t writesOffThePrinter = 0;
    size_t progressReports = 0;
};

// One whole pass through the front end, with streams that take text at once
// or that take none until the pass's outcome.
PassRun RunOnePass(bool terminal, bool stalled) {
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    sim::ScopedSimBus bus;
    bus->AddBox(sim::BoxConfig{});
    StalledOutput stalledOut, stalledErr;
    std::ostringstream freeOut, freeErr;
    OutcomeWatch watch(stalled ? std::vector<StalledOutput*>{&stalledOut, &stalledErr} : std::vector<StalledOutput*>{});
    PassRun run;
    {
        TerminalFrontEnd frontEnd(stalled ? stalledOut.Stream() : freeOut, stalled ? stalledErr.Stream() : freeErr,
                                  terminal);
        frontEnd.AddPassObserver(&watch);
        run.status = frontEnd.Run();
    }
    run.out = stalled ? stalledOut.Text() : freeOut.str();
    run.err = stalled ? stalledErr.Text() : freeErr.str();
    run.passMs = watch.passMs;
    run.succeeded = watch.succeeded;
    run.writtenAtOutcome = watch.writtenAtOutcome;
    run.progressReports = watch.progressReports;
    run.writesOffThePrinter = stalledOut.WritesOffThePrinter() + stalledErr.WritesOffThePrinter();
    return run;
}

// What a terminal shows of a line once it is written: the text after its
// last carriage return.
std::string Shown(const std::string& line) {
    const size_t start = line.rfind('\r');
    return start == std::string::npos ? line : line.substr(start + 1);
}

// A stage's bar ("FPGA [###...] 1000 / 2000 bytes (50%)"), redrawn in place.
bool IsBar(const std::string& line) {
    const std::string shown = Shown(line);
    return line.find('\r') != std::string::npos && shown.find(" [") != std::string::npos &&
           shown.find(" bytes (") != std::string::npos;
}

class StalledFrontEndTest : public ::testing::Test {
protected:
    TestImages images;  // small images: a quick pass
};

TEST_F(StalledFrontEndTest, OnAPipeThePassEndsOnTimeAndTheOutputFollowsWhole) {
    const PassRun free = RunOnePass(false, false);
    const PassRun stalled = RunOnePass(false, true);

    ASSERT_EQ(free.status, kExitSucceeded) << free.out << free.err;
    EXPECT_EQ(stalled.status, kExitSucceeded) << stalled.out << stalled.err;
    EXPECT_TRUE(stalled.succeeded);
    EXPECT_EQ(stalled.writtenAtOutcome, "") << "the pass ended while its output waited";
    EXPECT_EQ(stalled.writesOffThePrinter, 0u) << "the pass wrote to the stream itself";
    EXPECT_EQ(stalled.passMs, free.passMs) << "the stalled output cost the pass time";
    // Every line, in order, on both streams.
    EXPECT_EQ(stalled.out, free.out);
    EXPECT_EQ(stalled.err, free.err);
    EXPECT_GT(Lines(free.out).size(), 30u) << free.out;
}

TEST_F(StalledFrontEndTest, OnATerminalTheBarsThatWaitedGiveWayToTheNewestAndEveryOtherLineStays) {
    const PassRun free = RunOnePass(true, false);
    const PassRun stalled = RunOnePass(true, true);

    ASSERT_EQ(free.status, kExitSucceeded) << free.out << free.err;
    EXPECT_EQ(stalled.status, kExitSucceeded) << stalled.out << stalled.err;
    EXPECT_EQ(stalled.writtenAtOutcome, "");
    EXPECT_EQ(stalled.writesOffThePrinter, 0u);
    EXPECT_EQ(stalled.passMs, free.passMs);
    EXPECT_EQ(stalled.err, free.err);
    EXPECT_GT(stalled.progressReports, 1000u) << "the stages report their progress often";
    // The status texts and the waits with each of their seconds, in order; a
    // bar drawn at its stage's start, its newest figures and its end.
    const std::vector<std::string> freeLines = Lines(free.out);
    const std::vector<std::string> stalledLines = Lines(stalled.out);
    ASSERT_EQ(stalledLines.size(), freeLines.size()) << stalled.out;
    size_t bars = 0;
    for (size_t i = 0; i < freeLines.size(); ++i) {
        if (!IsBar(freeLines[i])) {
            EXPECT_EQ(stalledLines[i], freeLines[i]) << i;
            continue;
        }
        ++bars;
        EXPECT_EQ(Shown(stalledLines[i]), Shown(freeLines[i])) << i;
        EXPECT_LE(std::count(stalledLines[i].begin(), stalledLines[i].end(), '\r'), 3) << stalledLines[i];
    }
    EXPECT_GE(bars, 3u) << "uCOM, FPGA and SPIROM";
}

}  // namespace
