// Several passes whose output stops being taken (a paused console, a pipe
// whose reader stopped) go on to their ends on time: every pass has ended
// while nothing has been written yet; once the output is taken again each
// box's lines are complete and in order, and on a terminal a row's redraws
// that waited give way to its newest. On the virtual clock with the simulated
// bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/tests/TextChecks.h"
#include "app/fleet/SeveralBoxes.h"
#include "app/pass/PassProtection.h"
#include "app/pass/tests/TestSupport.h"
#include "app/terminal/tests/StalledOutput.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

namespace {

// Granted; its release comes once every pass has ended (FleetRun::EndPasses):
// notes what the streams had taken by then and lets stalled streams go on.
class PassesEndedWatch final : public IPassSleepGuard {
public:
    explicit PassesEndedWatch(std::vector<StalledOutput*> stalled) : m_stalled(std::move(stalled)) {}
    bool Acquire(std::wstring*) override { return true; }
    void Release() override {
        released = true;
        for (StalledOutput* output : m_stalled) {
            writtenWhenPassesEnded += output->Text();
            output->Release();
        }
    }

    bool released = false;
    std::string writtenWhenPassesEnded;

private:
    std::vector<StalledOutput*> m_stalled;
};

struct BoardRun {
    int status = -1;
    std::string out, err;
    bool passesEnded = false;
    std::string writtenWhenPassesEnded;
    size_t writesOffThePrinter = 0;
    size_t fewestReports = 0;  // the output reports of the box that received the fewest
};

const std::vector<std::wstring> kSerials = {L"SN0001", L"SN0002", L"SN0003"};

BoardRun RunThreeBoxes(bool terminal, bool stalled) {
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    sim::ScopedSimBus bus;
    std::vector<sim::SimBox*> boxes;
    for (const std::wstring& serial : kSerials) {
        sim::BoxConfig config;
        config.path = L"sim:1209:0001:" + serial;
        config.serialNumber = serial;
        boxes.push_back(&bus->AddBox(config));
    }
    StalledOutput stalledOut, stalledErr;
    std::ostringstream freeOut, freeErr;
    PassesEndedWatch watch(stalled ? std::vector<StalledOutput*>{&stalledOut, &stalledErr}
                                   : std::vector<StalledOutput*>{});
    BoardRun run;
    run.status = RunSeveralBoxes(
        FleetOptions{},
        FleetOutput{stalled ? stalledOut.Stream() : freeOut, stalled ? stalledErr.Stream() : freeErr, terminal,
                    [] {
                        return platform::TerminalSize{200, 60};
                    }},
        nullptr, watch);
    run.out = stalled ? stalledOut.Text() : freeOut.str();
    run.err = stalled ? stalledErr.Text() : freeErr.str();
    run.passesEnded = watch.released;
    run.writtenWhenPassesEnded = watch.writtenWhenPassesEnded;
    run.writesOffThePrinter = stalledOut.WritesOffThePrinter() + stalledErr.WritesOffThePrinter();
    run.fewestReports = SIZE_MAX;
    for (const sim::SimBox* box : boxes) run.fewestReports = std::min(run.fewestReports, box->ReceivedReports().size());
    return run;
}

// The lines of each box ("[SN0001] ..."), and under "" those of the run.
std::map<std::string, std::vector<std::string>> LinesByBox(const std::string& text) {
    std::map<std::string, std::vector<std::string>> byBox;
    for (const std::string& line : Lines(text)) {
        const bool boxLine = line.size() > 1 && line[0] == '[' && line.find("] ") != std::string::npos;
        byBox[boxLine ? line.substr(1, line.find("] ") - 1) : std::string()].push_back(line);
    }
    return byBox;
}

// Each row of `serial` as the table drew it, in order.
std::vector<std::string> RowsOf(const std::string& text, const std::string& serial) {
    std::vector<std::string> rows;
    const std::string start = "\x1b[2K" + serial + " ";
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        const size_t from = at + 4;
        rows.push_back(text.substr(from, text.find_first_of("\x1b\n", from) - from));
    }
    return rows;
}

// Where the table's state column starts: under the header's "State".
size_t StateColumn(const std::string& text) {
    const size_t header = text.find("\x1b[2KBox ");
    return header == std::string::npos ? std::string::npos : text.find("State", header) - (header + 4);
}

// The state column of the rows (status texts, the waits with their seconds),
// each change once.
std::vector<std::string> StatesOf(const std::vector<std::string>& rows, size_t stateColumn) {
    std::vector<std::string> states;
    for (const std::string& row : rows) {
        const std::string state = row.size() > stateColumn ? row.substr(stateColumn) : std::string();
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    return states;
}

// Rows drawn while the FPGA image was being written, neither at its start nor at its end.
size_t FpgaRowsOnTheWay(const std::vector<std::string>& rows) {
    size_t count = 0;
    for (const std::string& row : rows) {
        if (row.find(" FPGA ") != std::string::npos && row.find("  0%") == std::string::npos &&
            row.find("100%") == std::string::npos)
            ++count;
    }
    return count;
}

class StalledBoardTest : public ::testing::Test {
protected:
    TestImages images;
};

TEST_F(StalledBoardTest, InLinesEveryPassEndsWhileTheOutputWaitsAndEachBoxsLinesFollowWhole) {
    const BoardRun free = RunThreeBoxes(false, false);
    const BoardRun stalled = RunThreeBoxes(false, true);

    ASSERT_EQ(free.status, 0) << free.out << free.err;
    EXPECT_EQ(stalled.status, 0) << stalled.out << stalled.err;
    ASSERT_TRUE(stalled.passesEnded);
    EXPECT_EQ(stalled.writtenWhenPassesEnded, "") << "the passes ended while their output waited";
    EXPECT_EQ(stalled.writesOffThePrinter, 0u) << "a pass wrote to the stream itself";
    // Each box's lines in order, and the run's own (title, summary with each
    // box's seconds: the stalled output cost no pass any time).
    const auto freeLines = LinesByBox(free.out);
    EXPECT_EQ(LinesByBox(stalled.out), freeLines);
    EXPECT_EQ(freeLines.size(), kSerials.size() + 1);
    EXPECT_GT(freeLines.at("SN0002").size(), 30u);
    EXPECT_EQ(LinesByBox(stalled.err), LinesByBox(free.err));
}

TEST_F(StalledBoardTest, OnATerminalARowsRedrawsThatWaitedGiveWayToItsNewestAndEveryStatusStays) {
    const BoardRun free = RunThreeBoxes(true, false);
    const BoardRun stalled = RunThreeBoxes(true, true);

    ASSERT_EQ(free.status, 0) << free.out << free.err;
    EXPECT_EQ(stalled.status, 0) << stalled.out << stalled.err;
    ASSERT_TRUE(stalled.passesEnded);
    EXPECT_EQ(stalled.writtenWhenPassesEnded, "");
    EXPECT_EQ(stalled.writesOffThePrinter, 0u);
    EXPECT_GT(stalled.fewestReports, 1000u) << "each box's stages report their progress often";
    for (const std::wstring& wide : kSerials) {
        const std::string serial(wide.begin(), wide.end());
        const std::vector<std::string> freeRows = RowsOf(free.out, serial);
        const std::vector<std::string> stalledRows = RowsOf(stalled.out, serial);
        const size_t stateColumn = StateColumn(free.out);
        ASSERT_EQ(StateColumn(stalled.out), stateColumn);
        ASSERT_NE(stateColumn, std::string::npos);
        EXPECT_EQ(StatesOf(stalledRows, stateColumn), StatesOf(freeRows, stateColumn)) << serial;
        EXPECT_GT(StatesOf(freeRows, stateColumn).size(), 5u) << serial;
        EXPECT_EQ(stalledRows.back(), freeRows.back()) << serial;
        EXPECT_LE(FpgaRowsOnTheWay(stalledRows), 2u) << serial;
    }
    // The summary, with each box's seconds, as without the stall.
    EXPECT_EQ(stalled.out.substr(stalled.out.find("\nSummary:")), free.out.substr(free.out.find("\nSummary:")));
    EXPECT_EQ(LinesByBox(stalled.err), LinesByBox(free.err));
}

}  // namespace
