// What the user sees of several passes at once. On a terminal: a table with
// one row per box (box, port, stage, bytes and percent, state or wait),
// each row redrawn in place with ANSI cursor movement as its pass goes on.
// Otherwise: one line per event, prefixed with the box ("[SN0001] Updating
// uCOM."). At the end, either way: the summary table.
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

// The wait column's text while a pass waits for its box, before the first
// part of the wait has said what it is (WaitText then says it).
std::string BoxWaitText();

class BoxBoard {
public:
    BoxBoard(std::ostream& out, bool terminal, std::vector<BoxPassRecord> records);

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
    // The summary table: box, result, the stage that failed, seconds,
    // versions before and after, log file.
    void Summary();

    std::vector<BoxPassRecord> Records() const;

    // The thread that writes the board's text, for text of the run's own that
    // must keep its place among it (PrintStream).
    PrintThread& Printer() { return m_printer; }

private:
    std::string RowText(size_t box) const;
    void RedrawRow(size_t box);         // with the lock held
    void EraseTable();                  // with the lock held: the cursor at the table's top, the table cleared
    void DrawTable();                   // with the lock held
    size_t RowsFrom(size_t box) const;  // rows shown from `box` to the table's end, with the lock held
    // With the lock held: what was put into m_text goes to the printer, for
    // `stream`, as a piece of `line` (a box's row or every line), or as a
    // redraw of the box's row.
    void Hand(std::ostream& stream, size_t line = PrintThread::kEveryLine);
    void HandRedraw(size_t box);

    PrintThread m_printer;  // the only writer of m_out (and of the streams of Line)
    std::ostream& m_out;
    const bool m_terminal;
    mutable std::mutex m_lock;
    std::ostringstream m_text;  // the text of the call in hand, with the lock held
    std::vector<BoxPassRecord> m_records;
    std::vector<std::string> m_drawn;  // each row as last drawn
    std::vector<int> m_lastTenth;      // lines mode: the tenth of the stage last written
    std::vector<int> m_lastPercent;    // terminal: the percent of the stage last drawn; -1 none
    std::vector<bool> m_left;          // the box left the bus: no row in the live table
    bool m_tableShown = false;
};
