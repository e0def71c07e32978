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
    run.writesOffThePrinter = stalledOut.WritesOffThePrinter() + stalledErr.WritesOffThePrinter();
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What a terminal shows of each line once the output is written: the text
// after the line's last carriage return, without the spaces that covered more.
std::vector<std::string> Shown(const std::string& text) {
    std::vector<std::string> shown;
    for (std::string line : Lines(text)) {
        const size_t start = line.rfind('\r');
        if (start != std::string::npos) line.erase(0, start + 1);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        shown.push_back(line);
    }
    return shown;
}

size_t MostRedrawsOnALine(const std::string& text) {
    size_t most = 0;
    for (const std::string& line : Lines(text))
        most = std::max(most, static_cast<size_t>(std::count(line.begin(), line.end(), '\r')));
    return most;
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

TEST_F(StalledFrontEndTest, OnATerminalTheBarsThatWaitedGiveWayToTheNewestAndEveryLineStays) {
    const PassRun free = RunOnePass(true, false);
    const PassRun stalled = RunOnePass(true, true);

    ASSERT_EQ(free.status, kExitSucceeded) << free.out << free.err;
    EXPECT_EQ(stalled.status, kExitSucceeded) << stalled.out << stalled.err;
    EXPECT_EQ(stalled.writtenAtOutcome, "");
    EXPECT_EQ(stalled.writesOffThePrinter, 0u);
    EXPECT_EQ(stalled.passMs, free.passMs);
    // The status texts and what each bar and wait line ends with, in order.
    EXPECT_EQ(Shown(stalled.out), Shown(free.out));
    EXPECT_EQ(stalled.err, free.err);
    // A bar line is drawn at its start, at its end and, between the two, at
    // most once or twice (what the printer had taken before the newest came).
    EXPECT_GT(MostRedrawsOnALine(free.out), 20u) << "the fixture's stages redraw their bar often";
    EXPECT_LE(MostRedrawsOnALine(stalled.out), 4u) << stalled.out;
}

}  // namespace
