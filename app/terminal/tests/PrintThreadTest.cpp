// The printer thread: text handed while the stream is stalled is kept in
// order, a line's redraws give way to its newest, and nothing waits for the
// stream but the printer (and whoever drains it).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/cli/tests/TextChecks.h"
#include "app/terminal/PrintThread.h"
#include "app/terminal/tests/StalledOutput.h"

namespace {

TEST(PrintThreadTest, WhileTheStreamIsStalledARedrawGivesWayOnlyToTheNewestOfItsOwnLine) {
    StalledOutput output;
    std::ostream& out = output.Stream();
    PrintThread printer;
    printer.Write(out, "[first]");
    output.WaitUntilPrinterWaits();  // the printer holds [first]; the rest waits behind it

    printer.Redraw(out, "<a1>", 0);
    printer.Redraw(out, "<a2>", 0);     // replaces <a1>
    printer.Write(out, "[a-kept]", 0);  // ends line 0's redraws so far
    printer.Redraw(out, "<a3>", 0);
    printer.Redraw(out, "<b1>", 1);
    printer.Redraw(out, "<a4>", 0);  // replaces <a3> in its place, before <b1>
    printer.Write(out, "[b-kept]", 1);
    printer.Redraw(out, "<a5>", 0);  // [b-kept] is line 1's only: replaces <a4>
    printer.Write(out, "[every line]");
    printer.Redraw(out, "<a6>", 0);
    printer.Redraw(out, "<b2>", 1);
    EXPECT_EQ(output.Text(), "") << "nothing gets past the stalled stream";

    output.Release();
    printer.Drain();
    EXPECT_EQ(output.Text(), "[first]<a2>[a-kept]<a5><b1>[b-kept][every line]<a6><b2>");
    EXPECT_EQ(output.WritesOffThePrinter(), 0u);
}

TEST(PrintThreadTest, ManyRedrawsWhileStalledLeaveFewAndKeepEveryLineInOrder) {
    StalledOutput output;
    std::ostream& out = output.Stream();
    PrintThread printer;
    printer.Write(out, "title\n");
    output.WaitUntilPrinterWaits();
    for (int stage = 0; stage < 5; ++stage) {
        printer.Write(out, "status " + std::to_string(stage) + "\n");
        for (int percent = 0; percent <= 100; ++percent) {
            for (int report = 0; report < 20; ++report) printer.Redraw(out, "\rbar " + std::to_string(percent), 0);
        }
        printer.Write(out, "\n");
    }
    output.Release();
    printer.Finish();

    const std::string text = output.Text();
    EXPECT_EQ(text,
              "title\n"
              "status 0\n\rbar 100\n"
              "status 1\n\rbar 100\n"
              "status 2\n\rbar 100\n"
              "status 3\n\rbar 100\n"
              "status 4\n\rbar 100\n");
    EXPECT_EQ(Count(text, "\r"), 5u) << "10,100 redraws while stalled: one per stage written";
}

TEST(PrintThreadTest, ARedrawIsReplacedOnlyForTheSameStream) {
    StalledOutput first, second;
    PrintThread printer;
    printer.Write(first.Stream(), "x");
    first.WaitUntilPrinterWaits();
    printer.Redraw(first.Stream(), "1", 0);
    printer.Redraw(second.Stream(), "2", 0);
    second.Release();
    first.Release();
    printer.Drain();
    EXPECT_EQ(first.Text(), "x1");
    EXPECT_EQ(second.Text(), "2");
}

TEST(PrintThreadTest, FinishWritesWhatWasHandedAndLaterTextGoesOutAtOnce) {
    std::ostringstream out;
    PrintThread printer;
    for (int line = 0; line < 100; ++line) printer.Write(out, std::to_string(line) + "\n");
    printer.Finish();
    std::string expected;
    for (int line = 0; line < 100; ++line) expected += std::to_string(line) + "\n";
    EXPECT_EQ(out.str(), expected);
    printer.Redraw(out, "late\n", 0);  // no printer now: on this thread
    EXPECT_EQ(out.str(), expected + "late\n");
    printer.Drain();  // nothing left: returns
}

TEST(PrintStreamTest, EachFlushIsOnePieceAndARedrawScopeRedrawsItsLine) {
    StalledOutput output;
    PrintThread printer;
    {
        PrintStream stream(printer, output.Stream());
        stream << "title" << '\n' << std::flush;
        output.WaitUntilPrinterWaits();
        stream.BeginRedraw(3);
        stream << "\rbar 1" << std::flush;
        stream << "\rbar 2" << std::flush;
        stream.EndRedraw();
        stream << "\n";
        stream << "left without a flush\n";
    }  // handed as it goes
    output.Release();
    printer.Drain();
    EXPECT_EQ(output.Text(), "title\n\rbar 2\nleft without a flush\n");
    EXPECT_FALSE(PrintThread::OnPrinterThread());
}

}  // namespace
