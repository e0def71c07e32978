// The several-box table on a terminal of a given size: played into a small
// terminal of that size (cursor movement, erasing, scrolling, reflow on a
// resize), no line may reach past the width, the table may never be higher
// than the terminal, and the screen at the end must show each box at most
// once, with a tally for the boxes without a row. A station's board keeps
// the tally of every box seen and the last outcomes of boxes that left in
// view, within the same bounds. The summary fits 80 columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/terminal/BoxBoard.h"
#include "platform/VirtualClock.h"

namespace {

// A terminal without auto-wrap tolerance: writing past the last column, or a
// cursor move up past the top, is recorded as a fault (on a real terminal
// the first wraps, the second lands the redraw on the wrong line).
class Screen {
public:
    Screen(int columns, int rows) : m_columns(columns), m_rows(rows), m_lines(1) {}

    void Play(const std::string& text) {
        for (size_t at = 0; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '\x1b') {
                ASSERT_LT(at + 1, text.size());
                ASSERT_EQ(text[at + 1], '[') << "only CSI sequences";
                size_t end = at + 2;
                while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) != 0)) ++end;
                ASSERT_LT(end, text.size());
                const int count = end > at + 2 ? std::stoi(text.substr(at + 2, end - at - 2)) : 1;
                Csi(text[end], count);
                at = end;
            } else if (c == '\r') {
                m_column = 0;
            } else if (c == '\n') {
                m_column = 0;
                ++m_cursor;
                if (m_cursor == m_lines.size()) m_lines.emplace_back();
                MeasureTable();
            } else {
                if ((static_cast<unsigned char>(c) & 0xc0) == 0x80) {
                    Line() += c;  // the rest of a character
                    continue;
                }
                if (m_column >= static_cast<size_t>(m_columns)) {
                    ++overflows;
                    continue;
                }
                std::string& line = Line();
                // Lines are written from their start (each begins with an erase).
                if (TextColumns(line) > m_column) line = line.substr(0, m_column);
                line += c;
                ++m_column;
            }
        }
    }

    // A reflowing terminal made `columns` x `rows`: each line longer than the
    // new width continues on the next.
    void Resize(int columns, int rows) {
        std::vector<std::string> lines;
        size_t cursor = 0;
        for (size_t line = 0; line < m_lines.size(); ++line) {
            if (line == m_cursor) cursor = lines.size();
            std::string rest = m_lines[line];
            do {
                lines.push_back(rest.substr(0, static_cast<size_t>(columns)));
                rest = rest.size() > static_cast<size_t>(columns) ? rest.substr(static_cast<size_t>(columns)) : "";
            } while (!rest.empty());
        }
        m_lines = lines;
        m_cursor = cursor;
        m_column = 0;
        m_columns = columns;
        m_rows = rows;
    }

    // The table on the screen now: from its header (the last on the screen)
    // down to the line above the cursor. Empty when the header is not on the screen.
    std::vector<std::string> Table() const {
        for (size_t line = m_cursor + 1; line-- > Top();) {
            if (m_lines[line].rfind("Box ", 0) == 0) {
                return std::vector<std::string>(m_lines.begin() + static_cast<std::ptrdiff_t>(line),
                                                m_lines.begin() + static_cast<std::ptrdiff_t>(m_cursor));
            }
        }
        return {};
    }

    // After a resize: a table that was higher than the terminal is now has its
    // top in the scrollback, out of the cursor's reach, until it is drawn anew.
    void ForgetTheOldTable() {
        aboveTop = 0;
        tallest = 0;
    }

    int overflows = 0;   // characters written past the last column
    int aboveTop = 0;    // cursor moves up past the screen's top
    size_t tallest = 0;  // the most lines from the table's header down to the cursor

    size_t cursorColumn() const { return m_column; }

private:
    size_t Top() const { return m_cursor + 1 > static_cast<size_t>(m_rows) ? m_cursor + 1 - m_rows : 0; }
    std::string& Line() { return m_lines[m_cursor]; }

    void Csi(char command, int count) {
        switch (command) {
            case 'A':
                if (m_cursor < Top() + static_cast<size_t>(count)) {
                    ++aboveTop;
                    m_cursor = Top();
                } else {
                    m_cursor -= static_cast<size_t>(count);
                }
                break;
            case 'B':
                m_cursor += static_cast<size_t>(count);
                while (m_lines.size() <= m_cursor) m_lines.emplace_back();
                break;
            case 'K':
                Line().clear();
                break;
            case 'J':
                Line().clear();
                m_lines.resize(m_cursor + 1);
                break;
            default:
                FAIL() << "unexpected CSI " << command;
        }
    }

    // After each line: the lines from the table's header down to the cursor.
    // A header above the screen's top counts from there (the table is higher
    // than the screen).
    void MeasureTable() {
        for (size_t line = m_cursor + 1; line-- > 0;) {
            if (m_lines[line].rfind("Box ", 0) == 0) {
                tallest = std::max(tallest, m_cursor + 1 - line);
                return;
            }
        }
    }

    int m_columns;
    int m_rows;
    std::vector<std::string> m_lines;
    size_t m_cursor = 0;
    size_t m_column = 0;
};

std::vector<BoxPassRecord> Boxes(size_t count) {
    std::vector<BoxPassRecord> records(count);
    for (size_t box = 0; box < count; ++box) {
        char serial[32];
        std::snprintf(serial, sizeof serial, "SN%04zu", box + 1);
        records[box].serial = serial;
        records[box].port = "usb-1-" + std::to_string(box + 1) + ".4";
    }
    return records;
}

BoxWaitProgress Wait(BoxWaitKind kind, BoxWaitState state, uint32_t elapsedMs, bool back = false) {
    return BoxWaitProgress{kind, state, elapsedMs, kind == BoxWaitKind::Restart ? 15000u : 60000u, back};
}

// Passes in every phase: transfers, waits, some ended, one failed.
void DrivePasses(BoxBoard& board, size_t count) {
    constexpr int32_t kTotal = 23 * 0x10000 - 100;
    for (size_t box = 0; box < count; ++box) {
        board.Status(box, "Device detected.");
        board.Status(box, "Updating uCOM.");
        board.Progress(box, "uCOM", 0, 40000);
    }
    for (size_t box = 0; box < count; ++box) {
        for (int32_t sent = 0; sent <= 40000; sent += 4000) board.Progress(box, "uCOM", 1, sent);
        board.WaitStarted(box);
        board.WaitProgress(box, Wait(BoxWaitKind::ReturnAsLoader, BoxWaitState::Started, 0));
        board.WaitProgress(box, Wait(BoxWaitKind::ReturnAsLoader, BoxWaitState::Running, 4000));
    }
    for (size_t box = 0; box < count; box += 2) {
        board.WaitProgress(box, Wait(BoxWaitKind::ReturnAsLoader, BoxWaitState::Ended, 5000, true));
        board.WaitEnded(box, true);
        board.Progress(box, "uCOM", 2, 0);
        board.Status(box, "Updating FPGA.");
        board.Progress(box, "FPGA", 0, kTotal);
        for (int32_t sent = 0; sent < kTotal / 2; sent += 0x4000) board.Progress(box, "FPGA", 1, sent);
    }
    for (size_t box = 0; box < count; box += 3) {
        const bool failed = box % 2 == 1;
        board.Status(box, failed ? "Error: Updating uCOM." : "Update succeeded.");
        board.Update(box, [failed](BoxPassRecord& record) {
            record.result = failed ? BoxPassRecord::Result::Failed : BoxPassRecord::Result::Succeeded;
        });
    }
    std::ostringstream err;
    board.Line(err, "a line of the run above the table");
    board.Printer().Drain();  // the line is written before its stream goes
}

void ExpectFits(const Screen& screen, const platform::TerminalSize& size, size_t boxes) {
    EXPECT_EQ(screen.overflows, 0) << "a line reached past " << size.columns << " columns";
    EXPECT_EQ(screen.aboveTop, 0) << "the table did not fit " << size.rows << " rows";
    EXPECT_LE(screen.tallest, static_cast<size_t>(size.rows)) << "the table and the cursor below it";
    // Each box at most once in the table; the boxes without a row in the tally.
    const std::vector<std::string> shown = screen.Table();
    ASSERT_FALSE(shown.empty()) << "no table on the screen";
    EXPECT_EQ(screen.cursorColumn(), 0u);
    size_t rows = 0, tallied = 0;
    for (size_t box = 1; box <= boxes; ++box) {
        char serial[32];
        std::snprintf(serial, sizeof serial, "SN%04zu ", box);
        const auto count = std::count_if(shown.begin(), shown.end(),
                                         [&](const std::string& line) { return line.rfind(serial, 0) == 0; });
        EXPECT_LE(count, 1) << serial;
        rows += static_cast<size_t>(count);
    }
    for (const std::string& line : shown) {
        if (line.rfind("+", 0) == 0) tallied = std::stoul(line.substr(1));
    }
    EXPECT_EQ(rows + tallied, boxes);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), shown.front()), 1);
}

struct FitCase {
    platform::TerminalSize size;
    size_t boxes;
};

class BoxBoardFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(BoxBoardFitTest, EveryLineFitsTheWidthAndTheTableTheHeight) {
    const FitCase fit = GetParam();
    std::ostringstream out;
    {
        BoxBoard board(out, true, Boxes(fit.boxes), [&fit] { return fit.size; });
        board.Begin();
        DrivePasses(board, fit.boxes);
    }
    Screen screen(fit.size.columns, fit.size.rows);
    screen.Play(out.str());
    ExpectFits(screen, fit.size, fit.boxes);
    const std::vector<std::string> shown = screen.Table();
    ASSERT_FALSE(shown.empty());
    const bool tally = std::any_of(shown.begin(), shown.end(), [](const std::string& l) { return l[0] == '+'; });
    EXPECT_EQ(tally, fit.boxes + 2 > static_cast<size_t>(fit.size.rows)) << out.str();
    // The boxes still running have a row before those that ended.
    const size_t ended = (fit.boxes + 2) / 3;
    const size_t rows = shown.size() - 1 - (tally ? 1 : 0);
    const auto endedRows = std::count_if(shown.begin() + 1, shown.end(), [](const std::string& line) {
        return line[0] != '+' &&
               (line.find("succeeded") != std::string::npos || line.find("Error") != std::string::npos);
    });
    EXPECT_EQ(static_cast<size_t>(endedRows), rows > fit.boxes - ended ? rows - (fit.boxes - ended) : 0) << out.str();
}

INSTANTIATE_TEST_SUITE_P(Sizes, BoxBoardFitTest,
                         ::testing::Values(FitCase{{80, 24}, 4}, FitCase{{80, 24}, 30}, FitCase{{120, 40}, 4},
                                           FitCase{{120, 40}, 30}, FitCase{{40, 10}, 30}, FitCase{{200, 60}, 30}));

// A station's day in short: boxes arrive (more at first than rows fit), pass
// through every phase, end in every way and leave, while others arrive.
class StationBoardFitTest : public ::testing::TestWithParam<platform::TerminalSize> {
protected:
    static constexpr size_t kFirstWave = 30;  // more than 24 rows
    static constexpr size_t kBoxes = 90;

    static BoxPassRecord::Result ResultOf(size_t box) {
        using Result = BoxPassRecord::Result;
        const Result results[] = {Result::Failed, Result::Succeeded, Result::UpToDate, Result::Succeeded};
        return results[box % 4];
    }
    static std::string Serial(size_t box) {
        char serial[32];
        std::snprintf(serial, sizeof serial, "SN%04zu", box + 1);
        return serial;
    }
    // As the board says a box's outcome, before it is cut to the width.
    static std::string OutcomeOf(size_t box) {
        const BoxPassRecord::Result result = ResultOf(box);
        std::string text = "[" + Serial(box) + "] " + ResultName(result);
        if (result == BoxPassRecord::Result::Failed) text += " in FPGA";
        text += " at 09:30:00";
        if (result == BoxPassRecord::Result::Failed) text += ": no answer to FLW2 within 5 s";
        return text;
    }

    void Arrive(size_t box) {
        BoxPassRecord record;
        record.serial = Serial(box);
        record.port = "usb-1-" + std::to_string(box + 1) + ".4";
        ASSERT_EQ(board.Add(record), box);
        board.Status(box, "Device detected.");
        board.Status(box, "Updating uCOM.");
        board.Progress(box, "uCOM", 0, 40000);
        for (int32_t sent = 0; sent <= 40000; sent += 8000) board.Progress(box, "uCOM", 1, sent);
        board.WaitStarted(box);
        board.WaitProgress(box, Wait(BoxWaitKind::ReturnAsLoader, BoxWaitState::Running, 4000));
    }
    void End(size_t box) {
        const BoxPassRecord::Result result = ResultOf(box);
        board.Status(box, result == BoxPassRecord::Result::Failed ? "Error: Updating FPGA." : "Update succeeded.");
        board.Update(box, [result](BoxPassRecord& record) {
            record.result = result;
            if (result == BoxPassRecord::Result::Failed) {
                record.failedStage = "FPGA";
                record.failureReason = "no answer to FLW2 within 5 s";
            }
        });
        ++ended[static_cast<size_t>(result)];
    }

    // The screen now: it fits, every box on the bus has a row or is counted,
    // the station's tally counts every box seen, and below the rows the last
    // outcomes of boxes that left, newest last, as many as there is room for.
    void ExpectTheScreenFits(size_t arrived, const std::vector<size_t>& left) {
        board.Printer().Drain();
        const std::string text = out.str();
        screen.Play(text.substr(played));
        played = text.size();
        EXPECT_EQ(screen.overflows, 0) << "a line reached past " << size.columns << " columns";
        EXPECT_EQ(screen.aboveTop, 0) << "the table did not fit " << size.rows << " rows";
        EXPECT_LE(screen.tallest, static_cast<size_t>(size.rows));
        const std::vector<std::string> shown = screen.Table();
        ASSERT_GE(shown.size(), 2u) << text;

        size_t updating = arrived;
        for (const size_t count : ended) updating -= count;
        std::string tally = std::to_string(arrived) + " boxes: ";
        std::string counts;
        auto add = [&counts](size_t count, const char* name) {
            if (count > 0) counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + name;
        };
        add(updating, "updating");
        add(ended[static_cast<size_t>(BoxPassRecord::Result::Succeeded)], "succeeded");
        add(ended[static_cast<size_t>(BoxPassRecord::Result::UpToDate)], "up to date");
        add(ended[static_cast<size_t>(BoxPassRecord::Result::Failed)], "failed");
        ExpectCutFrom(shown.back(), tally + counts);

        size_t rows = 0, more = 0;
        std::vector<std::string> outcomes;
        for (size_t line = 1; line + 1 < shown.size(); ++line) {
            if (shown[line].rfind("SN", 0) == 0) ++rows;
            if (shown[line].rfind("+", 0) == 0) more = std::stoul(shown[line].substr(1));
            if (shown[line].rfind("[", 0) == 0) outcomes.push_back(shown[line]);
        }
        EXPECT_EQ(rows + more, arrived - left.size());
        // Outcomes only once every box on the bus has its row, as many as fit.
        const size_t room = static_cast<size_t>(size.rows) - 1 - 2 - rows;
        const size_t expected = more > 0 ? 0 : std::min({left.size(), size_t{5}, room});
        ASSERT_EQ(outcomes.size(), expected) << text;
        for (size_t line = 0; line < outcomes.size(); ++line) {
            ExpectCutFrom(outcomes[line], OutcomeOf(left[left.size() - outcomes.size() + line]));
        }
    }

    // `line` is `whole`, cut to the width the table has (a space at the cut dropped).
    void ExpectCutFrom(const std::string& line, const std::string& whole) const {
        EXPECT_EQ(whole.rfind(line, 0), 0u) << line << " of " << whole;
        const size_t width = static_cast<size_t>(size.columns) - 1;
        EXPECT_GE(line.size() + 1, std::min(whole.size(), width)) << line << " of " << whole;
    }

    platform::ScopedVirtualClock clock;
    platform::TerminalSize size = GetParam();
    std::ostringstream out;
    BoxBoard board{out, true, {}, [this] { return size; }};
    Screen screen{GetParam().columns, GetParam().rows};
    size_t played = 0;
    size_t ended[8] = {};
};

TEST_P(StationBoardFitTest, TheTallyAndTheLastOutcomesStayInViewWithinTheTerminal) {
    board.ShowStationEvents();
    board.Begin();
    std::vector<size_t> left;
    for (size_t box = 0; box < kFirstWave; ++box) Arrive(box);
    ExpectTheScreenFits(kFirstWave, left);
    // The first wave ends and leaves, box by box, while the rest arrive: a
    // box ends as the fourth after it arrives and leaves as the sixth does.
    for (size_t box = 0; box < kFirstWave; ++box) {
        End(box);
        board.Leave(box);
        left.push_back(box);
    }
    ExpectTheScreenFits(kFirstWave, left);
    for (size_t box = kFirstWave; box < kBoxes; ++box) {
        Arrive(box);
        if (box >= kFirstWave + 4) End(box - 4);
        if (box >= kFirstWave + 6) {
            board.Leave(box - 6);
            left.push_back(box - 6);
        }
        std::ostringstream err;
        if (box % 10 == 0) board.Line(err, "a line of the run above the table");
        ExpectTheScreenFits(box + 1, left);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StationBoardFitTest,
                         ::testing::Values(platform::TerminalSize{80, 24}, platform::TerminalSize{120, 40},
                                           platform::TerminalSize{40, 10}),
                         [](const ::testing::TestParamInfo<platform::TerminalSize>& size) {
                             return std::to_string(size.param.columns) + "x" + std::to_string(size.param.rows);
                         });

// Without a terminal a station's board says each outcome once, as it comes,
// with the failure's reason when there is one; a run of several boxes that is
// no station keeps its lines as they were.
TEST(StationBoardLinesTest, EachOutcomeIsOneLineWithTheReasonOfAFailure) {
    using Result = BoxPassRecord::Result;
    const struct {
        Result result;
        std::string stage;
        std::string reason;
        std::string line;
    } rows[] = {
        {Result::Failed, "FPGA", "no answer to FLW2 within 5 s",
         "[SN0001] failed in FPGA at 09:30:00: no answer to FLW2 within 5 s"},
        {Result::Failed, "uCOM", "", "[SN0001] failed in uCOM at 09:30:00"},
        {Result::NotOpened, "", "permission denied", "[SN0001] not opened at 09:30:00: permission denied"},
        {Result::Succeeded, "", "", "[SN0001] succeeded at 09:30:00"},
        {Result::UpToDate, "", "", "[SN0001] up to date at 09:30:00"},
        {Result::Stopped, "", "", "[SN0001] stopped at 09:30:00"},
    };
    for (const auto& row : rows) {
        for (const bool station : {true, false}) {
            platform::ScopedVirtualClock clock;
            std::ostringstream out;
            {
                BoxBoard board(out, false, {});
                if (station) board.ShowStationEvents();
                board.Begin();
                BoxPassRecord record;
                record.serial = "SN0001";
                board.Add(record);
                board.Status(0, "Device detected.");
                const auto end = [&row](BoxPassRecord& ended) {
                    ended.result = row.result;
                    ended.failedStage = row.stage;
                    ended.failureReason = row.reason;
                };
                board.Update(0, end);
                board.Update(0, end);  // a result written again is no second outcome
                clock->Sleep(61000);
                board.Leave(0);
            }
            const std::string expected = station ? "[SN0001] arrived at 09:30:00\n"
                                                   "[SN0001] Device detected.\n" +
                                                       row.line +
                                                       "\n"
                                                       "[SN0001] left the bus at 09:31:01\n"
                                                 : "[SN0001] Device detected.\n"
                                                   "[SN0001] left the bus\n";
            EXPECT_EQ(out.str(), expected) << row.line;
        }
    }
}

TEST(BoxBoardResizeTest, TheTableIsDrawnAnewForTheNewSize) {
    platform::TerminalSize size{120, 40};
    std::ostringstream out;
    BoxBoard board(out, true, Boxes(30), [&size] { return size; });
    board.Begin();
    DrivePasses(board, 30);
    board.Printer().Drain();
    Screen screen(120, 40);
    screen.Play(out.str());
    ExpectFits(screen, size, 30);
    const size_t before = out.str().size();

    size_t played = before;
    auto play = [&] {
        board.Printer().Drain();
        const std::string text = out.str();
        screen.Play(text.substr(played));
        played = text.size();
    };
    for (const platform::TerminalSize next :
         {platform::TerminalSize{80, 24}, platform::TerminalSize{100, 12}, platform::TerminalSize{160, 50}}) {
        size = next;
        screen.Resize(size.columns, size.rows);
        // The next call that draws finds the new size.
        board.WaitProgress(1, Wait(BoxWaitKind::ReturnAsLoader, BoxWaitState::Running, 9000));
        play();
        EXPECT_GT(out.str().size(), before);
        screen.ForgetTheOldTable();
        board.WaitProgress(1, Wait(BoxWaitKind::ReturnAsLoader, BoxWaitState::Running, 10000));
        board.Progress(0, "FPGA", 1, 12 * 0x10000);
        board.Status(5, "Updating FPGA.");
        std::ostringstream err;
        board.Line(err, "a line of the run");
        play();
        ExpectFits(screen, size, 30);
    }
}

TEST(BoxBoardStateTest, ARowShowsTheStepAfterAWaitAndAFlashBlockWrittenAgain) {
    std::ostringstream out;
    platform::TerminalSize size{120, 40};
    BoxBoard board(out, true, Boxes(1), [&size] { return size; });
    board.Begin();
    auto lastRow = [&] {
        board.Printer().Drain();
        Screen screen(size.columns, size.rows);
        screen.Play(out.str());
        const std::vector<std::string> shown = screen.Table();
        return shown.size() == 2 ? shown[1] : std::string();
    };
    board.Status(0, "Updating uCOM.");
    board.Progress(0, "uCOM", 0, 40000);
    board.WaitStarted(0);
    board.WaitProgress(0, Wait(BoxWaitKind::ReturnAsLoader, BoxWaitState::Ended, 2000, true));
    board.WaitEnded(0, true);
    EXPECT_NE(lastRow().find("the box is back as loader after 2 s"), std::string::npos) << lastRow();
    board.Progress(0, "uCOM", 1, 20000);
    EXPECT_NE(lastRow().find("Updating uCOM."), std::string::npos) << lastRow();

    constexpr int32_t kTotal = 23 * 0x10000 - 100;
    board.Status(0, "Updating FPGA.");
    board.Progress(0, "FPGA", 0, kTotal);
    board.Progress(0, "FPGA", 1, 2 * 0x10000 + 30000);
    board.Progress(0, "FPGA", 1, 2 * 0x10000 + 56);  // block 3 again
    EXPECT_NE(lastRow().find("FPGA block 3 of 23 again, 2nd attempt"), std::string::npos) << lastRow();
    board.Progress(0, "FPGA", 1, 3 * 0x10000);  // the whole block sent, its end refused
    board.Progress(0, "FPGA", 1, 2 * 0x10000 + 56);
    EXPECT_NE(lastRow().find("FPGA block 3 of 23 again, 3rd attempt"), std::string::npos) << lastRow();
    board.Progress(0, "FPGA", 1, 3 * 0x10000 + 56);
    EXPECT_NE(lastRow().find("Updating FPGA."), std::string::npos) << lastRow();
    board.Progress(0, "FPGA", 1, 4 * 0x10000 + 56);
    board.Progress(0, "FPGA", 1, 4 * 0x10000);  // block 5, a first retry of its own
    EXPECT_NE(lastRow().find("FPGA block 5 of 23 again, 2nd attempt"), std::string::npos) << lastRow();
}

TEST(BoxBoardSummaryTest, FitsEightyColumnsSaysDashForWhatWasNotDoneAndCountsTheBoxes) {
    for (const std::string& longName : {std::string("SN1"), std::string("A-SERIAL-NUMBER-OF-THIRTY-ONE-CHARS")}) {
        std::ostringstream out;
        std::vector<BoxPassRecord> records = Boxes(4);
        records[0].serial = longName;
        records[0].result = BoxPassRecord::Result::Succeeded;
        records[0].versionBefore = 5009;
        records[0].versionAfter = 5010;
        records[1].result = BoxPassRecord::Result::Succeeded;
        records[2].result = BoxPassRecord::Result::Failed;
        records[2].failedStage = "FPGA";
        records[2].logFile = "/a/rather/long/folder/name/that/goes/on/and/on/ZEMKRUpdate-SN0003.log";
        records[3].result = BoxPassRecord::Result::Absent;
        records[3].startTick = 7;  // left from nothing: never shown
        records[3].endTick = 900;
        {
            BoxBoard board(out, false, records);
            board.Summary();
        }
        std::istringstream lines(out.str());
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(longName) == std::string::npos && line.find(".log") == std::string::npos) {
                EXPECT_LE(line.size(), 80u) << line;
            }
            all.push_back(line);
        }
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back(), "4 boxes: 2 succeeded, 1 failed, 1 absent");
        const auto absent = std::find_if(all.begin(), all.end(), [](const std::string& line) {
            return line.find("absent ") != std::string::npos && line.find("boxes:") == std::string::npos;
        });
        ASSERT_NE(absent, all.end()) << out.str();
        EXPECT_EQ(absent->find("0.9"), std::string::npos) << *absent;
        EXPECT_NE(absent->find(" - "), std::string::npos) << *absent;
        EXPECT_NE(out.str().find("0.5.9 -> 0.5.10"), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("  log: /a/rather"), std::string::npos) << out.str();
    }
}

}  // namespace
