// Progress in the terminal: lines on a pipe, a redrawn bar on a terminal.
#include <gtest/gtest.h>

#include <sstream>

#include "app/cli/tests/TextChecks.h"
#include "app/terminal/ProgressPrinter.h"

// On a pipe the printer writes whole lines only: one when the stage starts, one as each tenth is
// crossed and one at the end, however many reports come.
TEST(ProgressPrinterTest, PipeGetsStartEachTenthAndEnd) {
    std::ostringstream out;
    ProgressPrinter printer(out, false);
    printer.SetStage("FPGA");
    printer.Started(1488012);
    // Reports every 56 bytes make 26,572 calls, so the 11 lines checked below come from tenths
    // crossed, not from reports.
    for (int32_t done = 0; done < 1488012; done += 56) printer.Running(done);
    printer.Running(1488012);
    printer.Ended(0);
    const std::vector<std::string> lines = Lines(out.str());
    // Reaching 100% through Running adds no line of its own: the end line is the one that shows
    // it.
    ASSERT_EQ(lines.size(), 11u);  // start, 10% ... 90%, end
    EXPECT_EQ(lines.front(), "FPGA: started, 0 / 1488012 bytes (0%)");
    EXPECT_NE(lines[1].find("(10%)"), std::string::npos) << lines[1];
    EXPECT_NE(lines[9].find("(90%)"), std::string::npos) << lines[9];
    EXPECT_EQ(lines.back(), "FPGA: done, 1488012 / 1488012 bytes (100%)");
}

TEST(ProgressPrinterTest, PipeReportsWhereAFailedStageStopped) {
    std::ostringstream out;
    ProgressPrinter printer(out, false);
    printer.SetStage("SPIROM");
    printer.Started(1000);
    printer.Running(250);
    // A non-zero result is a failure, told at the last count given to Running: 250 of 1000 is 25%.
    printer.Ended(1);
    EXPECT_EQ(Lines(out.str()).back(), "SPIROM: failed at 250 / 1000 bytes (25%)");
}

// uCOM's last report comes before the end of the image: a stage that
// succeeded ends at 100 % all the same, on a pipe and on a terminal; one that
// failed ends where it stopped.
TEST(ProgressPrinterTest, AStageThatSucceededEndsAtItsWholeSize) {
    struct Case {
        bool terminal;
        int32_t result;
        std::string last;  // the last text written
    };
    // 35096 of 35108 is 99.97%, shown as 99% with 29 of 30 cells filled (35096 * 30 / 35108 =
    // 29.99), so both round down; on success Ended redraws at the whole size, on failure the bar
    // line ends as it stood and the failure line follows.
    const Case cases[] = {
        {false, 0, "uCOM: done, 35108 / 35108 bytes (100%)\n"},
        {true, 0, "\ruCOM [##############################] 35108 / 35108 bytes (100%)\n"},
        {false, 1, "uCOM: failed at 35096 / 35108 bytes (99%)\n"},
        {true, 1,
         "\ruCOM [#############################.] 35096 / 35108 bytes (99%)\nuCOM: failed at 35096 / 35108 bytes "
         "(99%)\n"},
    };
    for (const Case& test : cases) {
        std::ostringstream out;
        ProgressPrinter printer(out, test.terminal);
        printer.SetStage("uCOM");
        printer.Started(35108);
        printer.Running(35096);
        // Only what Ended writes is compared.
        const size_t before = out.str().size();
        printer.Ended(test.result);
        EXPECT_EQ(out.str().substr(before), test.last) << test.terminal << " " << test.result;
    }
}

TEST(ProgressPrinterTest, EmptyStageDoesNotDivideByZero) {
    std::ostringstream out;
    ProgressPrinter printer(out, false);
    printer.SetStage("FPGA");
    // A zero-byte stage still ends at 100% instead of dividing by its size.
    printer.Started(0);
    printer.Ended(0);
    EXPECT_EQ(Lines(out.str()).back(), "FPGA: done, 0 / 0 bytes (100%)");
}

TEST(ProgressPrinterTest, TerminalRedrawsOneBarLineOnlyWhenThePercentChanges) {
    std::ostringstream out;
    ProgressPrinter printer(out, true);
    printer.SetStage("uCOM");
    printer.Started(1000);
    // 1001 reports cross 101 distinct percents (0 to 100); the bound of 103 leaves room for two
    // draws beyond those.
    for (int32_t done = 0; done <= 1000; ++done) printer.Running(done);
    printer.Ended(0);
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line for the whole stage";
    EXPECT_LE(std::count(text.begin(), text.end(), '\r'), 103) << "a redraw per percent, not per report";
    EXPECT_NE(text.find("uCOM [##############################] 1000 / 1000 bytes (100%)"), std::string::npos);
    // Ended already closed the bar line, so FinishLine writes nothing more.
    printer.FinishLine();
    EXPECT_EQ(out.str(), text) << "no second line end";
}
