// The waits for the box in the terminal: their words (one function for every
// view), lines on a pipe, one line redrawn in place on a terminal.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/cli/tests/TextChecks.h"
#include "app/pass/tests/TestSupport.h"
#include "app/terminal/WaitPrinter.h"
#include "app/terminal/WaitText.h"

namespace {

// One row: a progress report as the device gives it and the exact text WaitText must make of it.
struct WaitTextRow {
    BoxWaitProgress progress;
    std::string text;
};

class WaitTextTest : public ::testing::TestWithParam<WaitTextRow> {};

TEST_P(WaitTextTest, SaysWhatIsAwaitedWithItsSecondsAndBound) {
    EXPECT_EQ(WaitText(GetParam().progress), GetParam().text);
}

// Short names that keep each row on one line.
constexpr auto kRestart = BoxWaitKind::Restart;
constexpr auto kLoader = BoxWaitKind::ReturnAsLoader;
constexpr auto kMain = BoxWaitKind::ReturnAsMainProgram;
constexpr auto kStarted = BoxWaitState::Started;
constexpr auto kRunning = BoxWaitState::Running;
constexpr auto kEnded = BoxWaitState::Ended;

// Each report holds the kind of wait, its state, the milliseconds elapsed and the bound, and for
// an end a flag that picks between is back and did not come back within the bound; 59001 ms shows
// as 60 s because the bound rounds up, while 14999 ms elapsed shows as 14 s.
INSTANTIATE_TEST_SUITE_P(
    Rows, WaitTextTest,
    ::testing::Values(
        WaitTextRow{{kRestart, kStarted, 0, 15000}, "waiting for the box to restart: 0 s of 15 s"},
        WaitTextRow{{kRestart, kRunning, 4000, 15000}, "waiting for the box to restart: 4 s of 15 s"},
        // Elapsed rounds down (never ahead of the clock), the bound up.
        WaitTextRow{{kRestart, kRunning, 14999, 15000}, "waiting for the box to restart: 14 s of 15 s"},
        WaitTextRow{{kLoader, kRunning, 2500, 59001}, "waiting for the box to come back as loader: 2 s of 60 s"},
        WaitTextRow{{kMain, kStarted, 0, 60000}, "waiting for the box to come back as main program: 0 s of 60 s"},
        WaitTextRow{{kRestart, kEnded, 15000, 15000, true}, "waited 15 s for the box to restart"},
        WaitTextRow{{kLoader, kEnded, 2020, 60000, true}, "the box is back as loader after 2 s"},
        WaitTextRow{{kMain, kEnded, 60500, 60000, false}, "the box did not come back as main program within 60 s"}),
    [](const ::testing::TestParamInfo<WaitTextRow>& row) {
        // Each test name starts with its row index, so two rows whose texts give the same name
        // still differ.
        return std::to_string(row.index) + "_" + RowNameOf(row.param.text);
    });

// Half a second rounds up: 41500 ms is 42 s; the largest 32-bit count, 4294967295 ms, must give
// 4294967 s, so the rounding must not wrap around.
TEST(WaitTextTest, PassTimeRoundsToTheNearestSecond) {
    EXPECT_EQ(PassTimeText(41499), "Pass time: 41 s");
    EXPECT_EQ(PassTimeText(41500), "Pass time: 42 s");
    EXPECT_EQ(PassTimeText(0xFFFFFFFFu), "Pass time: 4294967 s");
}

// A 3 s pause, then a return found at 1.2 s, as the device reports them.
std::vector<BoxWaitProgress> AWait() {
    // The restart wait reports at 1 s and 2 s of its 3 s; the return as main program reports 0 ms
    // twice, then 600 and 1100 ms, and is found at 1200 ms.
    return {{kRestart, kStarted, 0, 3000},        {kRestart, kRunning, 1000, 3000}, {kRestart, kRunning, 2000, 3000},
            {kRestart, kEnded, 3000, 3000, true}, {kMain, kStarted, 0, 60000},      {kMain, kRunning, 0, 60000},
            {kMain, kRunning, 600, 60000},        {kMain, kRunning, 1100, 60000},   {kMain, kEnded, 1200, 60000, true}};
}

// Running reports write nothing on a pipe: only each Started and each Ended make a line, four in
// all.
TEST(WaitPrinterTest, PipeGetsALineWhenEachPartStartsAndOneWhenItEnds) {
    std::ostringstream out;
    WaitPrinter printer(out, false);
    for (const BoxWaitProgress& step : AWait()) printer.Show(step);
    EXPECT_EQ(Lines(out.str()), (std::vector<std::string>{
                                    "waiting for the box to restart: 0 s of 3 s",
                                    "waited 3 s for the box to restart",
                                    "waiting for the box to come back as main program: 0 s of 60 s",
                                    "the box is back as main program after 1 s",
                                }));
    // No carriage return goes to a pipe.
    EXPECT_EQ(out.str().find('\r'), std::string::npos);
    printer.FinishLine();
    EXPECT_EQ(Lines(out.str()).size(), 4u) << "nothing to finish on a pipe";
}

// Every draw starts with a carriage return, and a report is drawn only if its text differs from
// the last, so the second 0 s report and the 600 ms one (still 0 s) draw nothing.
TEST(WaitPrinterTest, TerminalRedrawsEachPartInPlaceWhenItsTextChangesAndEndsItWithHowItEnded) {
    std::ostringstream out;
    WaitPrinter printer(out, true);
    for (const BoxWaitProgress& step : AWait()) printer.Show(step);
    const std::string longEnd = "the box is back as main program after 1 s";
    const std::string longWait = "waiting for the box to come back as main program: ";
    // An end text shorter than the one shown is padded with spaces by the difference in length, so
    // none of the older text stays visible, and then the line ends.
    EXPECT_EQ(out.str(),
              "\rwaiting for the box to restart: 0 s of 3 s"
              "\rwaiting for the box to restart: 1 s of 3 s"
              "\rwaiting for the box to restart: 2 s of 3 s"
              "\rwaited 3 s for the box to restart" +
                  std::string(std::string("waiting for the box to restart: 2 s of 3 s").size() -
                                  std::string("waited 3 s for the box to restart").size(),
                              ' ') +
                  "\n"
                  // 0 s twice: drawn once.
                  "\r" +
                  longWait +
                  "0 s of 60 s"
                  "\r" +
                  longWait +
                  "1 s of 60 s"
                  "\r" +
                  longEnd + std::string((longWait + "1 s of 60 s").size() - longEnd.size(), ' ') + "\n");
    // The ended part already closed its line, so FinishLine adds no second line end.
    printer.FinishLine();
    EXPECT_EQ(out.str().back(), '\n');
    EXPECT_EQ(out.str().find("\n\n"), std::string::npos) << "no second line end";
}

// A running wait leaves its line open; FinishLine closes it so the signal message gets a line of
// its own, and the next report is drawn afresh after it, again left open.
TEST(WaitPrinterTest, TerminalLineCutShortByOtherTextStartsAfreshOnItsOwnLine) {
    std::ostringstream out;
    WaitPrinter printer(out, true);
    printer.Show({kRestart, kStarted, 0, 15000});
    printer.FinishLine();
    out << "Received SIGINT\n";
    printer.Show({kRestart, kRunning, 1000, 15000});
    EXPECT_EQ(out.str(),
              "\rwaiting for the box to restart: 0 s of 15 s\n"
              "Received SIGINT\n"
              "\rwaiting for the box to restart: 1 s of 15 s");
}

}  // namespace
