// The several-box table on a terminal of a given size: played into a small
// terminal of that size (cursor movement, erasing, scrolling, reflow on a
// resize), no line may reach past the width, the table may never be higher
// than the terminal, and the screen at the end must show each box at most
// once, with a tally for the boxes without a row. The summary fits 80 columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/terminal/BoxBoard.h"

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
