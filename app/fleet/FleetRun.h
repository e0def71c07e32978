// FleetRun: the engine of the several-box modes (--all and several --serial,
// SeveralBoxes.h; --watch, Station.h). It owns what a run of many passes
// shares - the board, each pass's device, trace file and thread, the turns
// of shared log files, the sleep guard and the stop - and ends every run the
// same way: waits for the passes, closes the devices before their trace
// files, prints the summary, writes the report and gives the exit status.
// Its callers keep only what is their own: which boxes, and when they come.
//
// Each pass runs on a thread of its own (BoxPassRun.h), so that one box's
// failure, departure or hang never stops or slows the others. A run that
// goes on for long (a station) releases each pass once it has ended
// (ReleaseEndedPasses): what it holds is bounded by the passes running, and
// the rows. The run's own calls come from one thread (its caller's); Stop()
// from any.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/events/EventStream.h"
#include "app/fleet/BoxPassRun.h"
#include "app/fleet/FleetOptions.h"
#include "app/fleet/FleetStop.h"
#include "app/fleet/ListedBox.h"
#include "app/fleet/LogSaveTurns.h"
#include "app/fleet/PassReportJson.h"
#include "app/pass/PassProtection.h"
#include "app/terminal/BoxBoard.h"
#include "platform/Terminal.h"
#include "platform/WritableFile.h"

// Where a run shows itself: `out` gets the title, the table (or the box
// lines) and the summary; `err` the remarks. `terminal`: `out` is a terminal,
// whose size `size` tells (none: the terminal of standard output).
// `stopWay`: what stops the program where it runs (a station says it).
// `events` (--json): each box's arrival, pass, outcome and departure as
// events (app/events/); null: none.
struct FleetOutput {
    std::ostream& out;
    std::ostream& err;
    bool terminal = false;
    std::function<platform::TerminalSize()> size;
    platform::StopWay stopWay = platform::StopWay::CtrlC;
    EventStream* events = nullptr;
};

class FleetRun {
public:
    // Shows the title line.
    FleetRun(const FleetOptions& options, const FleetOutput& output, FleetStop& stop, IPassSleepGuard& sleepGuard);
    // Waits for and joins any pass still running (a run left early); then
    // until the run's output is all written, however long the streams take
    // (the board's printer thread writes it; the passes never wait for it).
    ~FleetRun();
    FleetRun(const FleetRun&) = delete;
    FleetRun& operator=(const FleetRun&) = delete;

    // The target boxes on the bus now, less those not named with --serial.
    std::vector<ListedBox> ListChosenBoxes() const;

    // A row for `box`, one of the boxes listed as `present`: named by its
    // serial number, with its port where the serial number repeats among them
    // or is empty. Refused (Refused()) when another box of `present` cannot
    // be told apart from it. Returns the row.
    size_t AddBox(const ListedBox& box, const std::vector<ListedBox>& present);
    // A row for a box named with --serial that is not on the bus.
    size_t AddAbsent(const std::string& serial);
    bool Refused(size_t row) const;
    // The row's outcome as an event (--json), for a row that gets its result
    // without a pass (refused, not opened); the passes tell their own.
    void SayOutcome(size_t row);
    // The box of `row` has left the bus after its pass: its row closes.
    void BoxLeft(size_t row);

    // With --report: opens the report's folder, once for the whole run, and
    // writes the report of the rows as they are now (WritableFolder::
    // ReplaceWhole), before any box is touched; the run's start is now (the
    // report's startTime). False, with `error` ("Cannot
    // create the report file FILE: <reason>"), when it cannot be written: the
    // run must not start. True without --report.
    bool OpenReport(std::string& error);
    // Writes the report again, whole, with the rows as they are now (from any
    // thread). When that fails the report written last stays and err says
    // why; the run goes on.
    void RewriteReport();

    // The box's device and, with --trace, its trace file, for the box's pass;
    // the row names the file. `passNumber` (not 0) goes into the file's name,
    // where a box can have more than one pass (BoxTraceName.h). Null with
    // `reason` when the trace file cannot be created.
    std::unique_ptr<BoxPassJob> PrepareJob(size_t row, const ListedBox& box, std::wstring& reason,
                                           size_t passNumber = 0);

    // The machine is kept awake from here to EndPasses, and the table drawn.
    void Begin();
    // Runs the job's pass on a thread of its own. False: no thread could be
    // started (the row says so and the box is not opened).
    bool StartPass(std::unique_ptr<BoxPassJob> job);
    size_t PassesStarted() const { return m_started; }
    // The passes that have ended so far (their threads may still be held).
    size_t PassesFinished() const { return m_ended.Count(); }
    // The pass threads the run still holds: running, or ended and not yet joined.
    size_t PassThreadsHeld() const;

    // A line of the box above the table (or prefixed with the box), on err.
    void BoxLine(size_t row, const std::string& line) { m_board.BoxLine(row, m_output.err, line); }
    // A line of the run above the table, on err.
    void Line(const std::string& line) { m_board.Line(m_output.err, line); }
    BoxBoard& Board() { return m_board; }
    const BoxBoard& Board() const { return m_board; }
    // err in order with the board's text (handed at each flush): for the
    // run's thread. The output streams themselves are the board's printer's
    // until the run is destroyed.
    std::ostream& Remarks() { return m_remarks; }

    // The passes inside their change window now, by name (a stop waits for them).
    std::vector<std::string> ChangingBoxes() const;

    // The passes that have ended since: joins their threads, releases each
    // one's device before its trace file (an error closing a trace file is
    // said on err) and frees the rest of the job, so that a long run holds
    // only the passes still running (and every box's row). Returns the rows
    // of the passes released. From the run's own thread; nothing to wait for.
    std::vector<size_t> ReleaseEndedPasses();
    // Waits for every pass started, then lets the machine sleep again and
    // releases each pass's device before its trace file (an error closing a
    // trace file is said on err).
    void EndPasses();
    // The summary and, with --report, the report (in the folder OpenReport
    // opened), whose run ends now (its endTime); returns the run's exit status: 0 when every box succeeded or was
    // up to date, 1 otherwise (also when the report could not be written).
    int Conclude();

private:
    struct Pass {
        std::unique_ptr<BoxPassJob> job;
        std::thread thread;
        bool over = false;  // the pass has ended; guarded by the clock's Mutex()
    };
    // Closes the job's trace file, its device gone already; says why it failed.
    void CloseTrace(BoxPassJob& job, bool aboveTable);
    UpdatePassOptions PassOptions() const;
    // Replaces the report with the rows as they are now; false with `reason`.
    bool WriteReport(std::wstring& reason);

    const FleetOptions m_options;
    const FleetOutput m_output;
    FleetStop& m_stop;
    BoxBoard m_board;
    PrintStream m_remarks;
    PassSleepGuard m_sleep;
    LogSaveTurns m_saves;
    PassesEnded m_ended;
    std::vector<bool> m_refused;  // by row
    std::list<Pass> m_passes;     // not yet released; stable: each thread holds its own entry
    std::mutex m_reportLock;      // one write of the report at a time, each of the rows as they are then
    PassReportRun m_reportRun;    // with --report: the run as the report tells it; guarded by m_reportLock
    std::unique_ptr<platform::WritableFolder> m_reportFolder;  // with --report, from OpenReport on
    size_t m_started = 0;
    bool m_begun = false;
    bool m_passesEnded = false;
};
