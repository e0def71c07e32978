// What the user sees of several passes at once. On a terminal: a table with
// one row per box (box, port, stage, bytes and percent, state or wait),
// each row redrawn in place with ANSI cursor movement as its pass goes on.
// The table fits the terminal: its rows are one column narrower than the
// terminal (the least useful columns shorten or go first; the box and its
// state always stay), and when more boxes than rows fit, the boxes still
// running come first and one line sums up the rest ("+12 more: 8 updating,
// 3 succeeded, 1 failed"). The size is asked at every call that draws; when
// it changed, the table is drawn anew.
// Otherwise: one line per event, prefixed with the box ("[SN0001] Updating
// uCOM."). At the end, either way: the summary table.
// A station's board (ShowStationEvents) says more: without a terminal each
// box's arrival, outcome and departure is a line of its own with the time of
// day; on a terminal a tally of every box seen and the outcomes of the last
// boxes that left stay below the rows, within the terminal's height.
//
// Any thread: every call takes the board's lock, so lines and rows stay
// whole. Text from a box reaches it already escaped (BoxPassRecord). No call
// writes to a stream: the board's printer thread does (PrintThread.h), so
// that a paused console never holds up a pass; a row's redraw with a newer
// percent replaces the row's last one not yet written. Destroying
// the board waits until everything it was handed is written.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/terminal/BoxPassRecord.h"
#include "app/terminal/PrintThread.h"
#include "device/BoxWaitObserver.h"
#include "platform/Terminal.h"

// The wait column's text while a pass waits for its box, before the first
// part of the wait has said what it is (WaitText then says it).
std::string BoxWaitText();

// The width in columns of `text` (UTF-8) on a terminal: one per character.
size_t TextColumns(const std::string& text);

class BoxBoard {
public:
    // The size a terminal is taken to have when it does not say.
    static constexpr platform::TerminalSize kUnknownSize{80, 24};

    // `size`: the terminal's size now (terminal only; none or {0, 0}: kUnknownSize).
    BoxBoard(std::ostream& out, bool terminal, std::vector<BoxPassRecord> records,
             std::function<platform::TerminalSize()> size = {});

    // A station's board (before Begin): arrivals, outcomes and departures
    // are shown as they come (see above).
    void ShowStationEvents();
    // Draws the table (terminal); nothing otherwise.
    void Begin();
    // A status text of the box's pass.
    void Status(size_t box, const std::string& text);
    // A stage's progress, as IDeviceUpdateCB reports it (state 0 started, 1 running, 2 ended).
    void Progress(size_t box, const std::string& stage, int32_t state, int32_t value);
    void WaitStarted(size_t box);
    void WaitEnded(size_t box, bool back);
    // A part of the wait as it goes (WaitText): a row shows every change;
    // lines show each part's start and end.
    void WaitProgress(size_t box, const BoxWaitProgress& progress);
    // A line of the box to `stream` (out or err), prefixed with the box, above
    // the table on a terminal.
    void BoxLine(size_t box, std::ostream& stream, const std::string& line);
    // A line of the whole run, above the table on a terminal.
    void Line(std::ostream& stream, const std::string& line);
    // Changes the box's record under the board's lock (results, versions).
    void Update(size_t box, const std::function<void(BoxPassRecord&)>& change);
    // A box that came onto the bus since (a station): a row of its own at
    // the table's end. Returns its index.
    size_t Add(BoxPassRecord record);
    // The box left the bus after its pass: its row leaves the live table; the
    // summary and Records() keep it.
    void Leave(size_t box);
    // The summary table (80 columns; a box whose name is too long for its
    // line has the name on a line of its own): box, result, the stage that
    // failed, seconds, versions before and after, "-" for what the pass did
    // not get to; the log file on a line of its own; then the count of boxes
    // by result ("4 boxes: 3 succeeded, 1 failed").
    void Summary();

    std::vector<BoxPassRecord> Records() const;

    // The thread that writes the board's text, for text of the run's own that
    // must keep its place among it (PrintStream).
    PrintThread& Printer() { return m_printer; }

private:
    // Which columns a row has and how wide each is (0: not shown).
    struct Layout {
        size_t box = 0;
        size_t port = 0;
        size_t stage = 0;
        size_t bytes = 0;  // bytes and percent, or the percent alone (4)
        size_t state = 0;
        bool operator==(const Layout&) const = default;
    };
    // All with the lock held.
    platform::TerminalSize Size() const;
    Layout LayoutFor(const platform::TerminalSize& size) const;
    // The lines the table may take (header, rows, tallies, outcomes).
    static size_t TableLines(const platform::TerminalSize& size);
    // A station's tally line fits (below the rows): it takes one of TableLines.
    bool StationTally(const platform::TerminalSize& size) const;
    std::vector<size_t> RowsToShow(const platform::TerminalSize& size) const;
    // How many of the last outcomes of boxes that left fit below the rows.
    size_t RecentToShow(const platform::TerminalSize& size, size_t rowsShown) const;
    // "[SN0002] failed in FPGA at 12:04:05: no answer to FLW2 within 5 s".
    std::string OutcomeText(size_t box) const;
    // The station's line of every box seen: "12 boxes: 10 succeeded, 1 failed".
    std::string StationTallyText() const;
    std::string TallyText(const std::vector<size_t>& shown) const;
    std::string HeaderText() const;
    std::string RowText(size_t box) const;
    std::string Fitted(std::string line) const;  // cut to the layout's width
    // The table drawn anew when the size, the layout or the rows shown
    // changed; true when it was.
    bool Refit();
    void RedrawRow(size_t box);
    void RedrawTally();
    void EraseTable();  // the cursor at the table's top, the table cleared
    void DrawTable();
    // With the lock held: what was put into m_text goes to the printer, for
    // `stream`, as a piece of `line` (a box's row or every line), or as a
    // redraw of the box's row; a piece that erased or drew the table goes as
    // one of every line.
    void Hand(std::ostream& stream, size_t line = PrintThread::kEveryLine);
    void HandRedraw(size_t box);

    PrintThread m_printer;  // the only writer of m_out (and of the streams of Line)
    std::ostream& m_out;
    const bool m_terminal;
    const std::function<platform::TerminalSize()> m_size;
    mutable std::mutex m_lock;
    std::ostringstream m_text;  // the text of the call in hand, with the lock held
    std::vector<BoxPassRecord> m_records;
    std::vector<int> m_lastTenth;       // lines mode: the tenth of the stage last written
    std::vector<int> m_lastPercent;     // terminal: the percent of the stage last drawn; -1 none
    std::vector<bool> m_left;           // the box left the bus: no row in the live table
    std::vector<std::string> m_status;  // the box's last status text
    std::vector<bool> m_waitOver;       // the state is the end of a wait: the next progress shows the status again
    std::vector<int64_t> m_retryBlock;  // the flash block being written again; -1 none
    std::vector<int> m_attempt;         // the attempt at it
    std::vector<platform::LocalTime> m_outcomeTime;  // when the box's result came
    bool m_station = false;
    std::vector<std::string> m_recent;  // station, terminal: the outcomes of the last boxes that left, newest last
    bool m_tableShown = false;
    bool m_wholeTable = false;           // m_text moves the whole table: handed as a piece of every line
    platform::TerminalSize m_drawnSize;  // the size the table was drawn for
    Layout m_layout;
    std::vector<size_t> m_shown;       // the boxes with a row, in order
    std::vector<std::string> m_lines;  // the table's lines as drawn: header, rows, any tallies and outcomes
    size_t m_moreLine = 0;             // the line of "+12 more: ..." in m_lines; 0: none
};
