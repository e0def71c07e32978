/*
 * Runs one box's update pass on the calling thread and mirrors it onto the box's row on the
 * BoxBoard and, when an EventStream is given, onto events. BoxPassWatcher turns each callback of
 * the pass into an update of the row, and PassEvents is added to the same PassObservers, so both
 * see every callback in the same order. After UpdatePass's Run returns, RunOneBox prints the
 * device notes gathered when changes started, the open failure if the box never opened, and a log
 * save for a pass that neither succeeded, was up to date, nor was stopped. It then writes the
 * result into the record and emits the outcome from a copy of it. PassesEnded keeps its count
 * under the clock's mutex, so waiting for passes goes through the clock's own Wait.
 */
#include "app/fleet/BoxPassRun.h"

#include <optional>
#include <sstream>
#include <vector>

#include "app/events/PassEvents.h"
#include "app/events/RunEvents.h"
#include "app/fleet/BoxTraceName.h"
#include "app/pass/FailureReason.h"
#include "app/pass/PassObservers.h"
#include "app/terminal/BoxText.h"
#include "app/terminal/OpenFailureReport.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/Text.h"

namespace {

// One box's pass as the board sees it. On the pass's thread.
class BoxPassWatcher final : public IUpdatePassObserver {
public:
    BoxPassWatcher(size_t index, BoxBoard& board, CDevice& box, std::ostream& err, bool recover,
                   std::function<void()> changesStarting)
        : m_index(index),
          m_board(board),
          m_box(box),
          m_err(err),
          m_recover(recover),
          m_changesStarting(std::move(changesStarting)) {}

    void OnStatusText(const CString& text) override { m_board.Status(m_index, platform::ToUtf8(text)); }
    void OnStageProgress(PassStage stage, int32_t state, int32_t value) override {
        m_board.Progress(m_index, StageName(stage), state, value);
    }
    void OnBoxWaitStarted() override { m_board.WaitStarted(m_index); }
    void OnBoxWaitEnded(bool back) override { m_board.WaitEnded(m_index, back); }
    void OnBoxWaitProgress(const BoxWaitProgress& progress) override { m_board.WaitProgress(m_index, progress); }
    // versionBefore is set by the first answer only, and every answer overwrites versionAfter, so
    // after the pass they hold the first and the last version. The recovery line is printed once,
    // on the first answer, and only with m_recover and a version below LoaderVersionLimit.
    void OnVersionAnswer(uint32_t version) override {
        bool first = false;
        m_board.Update(m_index, [version, &first](BoxPassRecord& record) {
            first = !record.versionBefore.has_value();
            if (first) record.versionBefore = version;
            record.versionAfter = version;
        });
        if (first && m_recover && version < static_cast<uint32_t>(LoaderVersionLimit)) {
            m_board.BoxLine(m_index, m_err,
                            "in its " + VersionText(version) + " after a cut-off update: recovering it (--recover)");
        }
    }
    // A null release records nothing. The release is copied before the update, so the record never
    // holds the observer's pointer.
    void OnReleaseNumber(bool beforeChanges, const BoxRelease* release) override {
        if (release == nullptr) return;
        const BoxRelease read = *release;
        m_board.Update(m_index, [beforeChanges, read](BoxPassRecord& record) {
            (beforeChanges ? record.releaseBefore : record.releaseAfter) = read;
        });
    }
    // A port already known at listing is kept; only an empty one is filled from the opened box.
    // The notes are read now, when changes start, but printed only after the pass returns, through
    // TakeNoteLines.
    void OnChangesStarting() override {
        if (m_changesStarting) m_changesStarting();
        // The box is open: the port it was found on is known now.
        const std::string port = Shown(m_box.GetBoxIdentity().port);
        m_board.Update(m_index, [&port](BoxPassRecord& record) {
            if (record.port.empty()) record.port = port;
            record.changing = true;
        });
        std::ostringstream notes;
        WriteDeviceNotes(notes, m_box);
        std::istringstream lines(notes.str());
        for (std::string line; std::getline(lines, line);) m_noteLines.push_back(line);
    }
    void OnChangesEnded() override {
        m_board.Update(m_index, [](BoxPassRecord& record) { record.changing = false; });
    }
    void OnPassOutcome(const PassOutcome& outcome) override { m_outcome = outcome; }

    PassOutcome Outcome() const { return m_outcome; }
    // Moves the gathered lines out, leaving the watcher's list in a moved-from state.
    std::vector<std::string> TakeNoteLines() { return std::move(m_noteLines); }

private:
    size_t m_index;
    BoxBoard& m_board;
    CDevice& m_box;
    std::ostream& m_err;
    const bool m_recover;
    std::function<void()> m_changesStarting;
    // Until OnPassOutcome is told, the outcome reads as not opened because there was no box.
    PassOutcome m_outcome = PassOutcome::NotOpened(PassOutcome::NotOpenedReason::NoBox);
    std::vector<std::string> m_noteLines;
};

}  // namespace

std::filesystem::path BoxTracePath(const std::string& trace, const ListedBox& listed, size_t passNumber) {
    const platform::HidDeviceInfo& info = listed.info;
    // The name uses the box's known port or, when none is known, its device path.
    const CString port = info.box.IsKnown() ? info.box.port : info.path;
    return BoxTraceName(platform::PathFromText(platform::FromUtf8(trace)), listed.serialNumber, port, passNumber);
}

// The count is raised and waiters woken under the clock's mutex, the same one WaitFor waits on, so
// a waiter cannot miss the change between its test and its wait.
void PassesEnded::One() {
    platform::Clock& clock = platform::CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    ++m_ended;
    clock.NotifyAll();
}

void PassesEnded::WaitFor(size_t count) {
    platform::Clock& clock = platform::CurrentClock();
    std::unique_lock<std::mutex> lock(clock.Mutex());
    // There is no timeout: this returns only once m_ended reaches `count`.
    clock.Wait(
        lock, [&] { return m_ended >= count; }, platform::kInfinite);
}

size_t PassesEnded::Count() const {
    std::lock_guard<std::mutex> lock(platform::CurrentClock().Mutex());
    return m_ended;
}

void RunOneBox(BoxPassJob& job, BoxBoard& board, std::ostream& err, LogSaveTurns& saves,
               const UpdatePassOptions& options, EventStream* events) {
    CDevice& box = *job.box;
    EventBox named;
    // The start tick and time are taken in the same update that copies the row's serial and port
    // for the events.
    board.Update(job.index, [&named](BoxPassRecord& record) {
        record.startTick = platform::GetTickCount();
        record.startTime = platform::CurrentClock().GetLocalTime();
        named = EventBox{record.serial, record.port};
    });
    BoxPassWatcher watcher(job.index, board, box, err, options.recoverLoader, job.changesStarting);
    PassObservers observers;
    observers.Add(&watcher);
    // The events name the box as its row does; its port once the open tells it.
    std::optional<PassEvents> passEvents;
    if (events != nullptr) {
        // The first time it is asked with an empty port, the callback reads the port from the
        // box's identity and keeps it in `named`. `named` is declared before passEvents, so it
        // outlives it.
        passEvents.emplace(*events, [&named, &box]() -> std::optional<EventBox> {
            if (named.port.empty()) named.port = Shown(box.GetBoxIdentity().port);
            return named;
        });
        observers.Add(&*passEvents);
        // A pass of a box chosen beforehand starts and ends here, not in UpdatePass.
        passEvents->OnPassStarted();
    }
    // UpdatePass is given the watcher first and then PassEvents, if any, and its Run returns only
    // when the pass is over.
    const PassOutcome outcome = UpdatePass(box, observers, options).Run();
    if (passEvents) passEvents->OnPassEnded();
    const bool wasStopped = outcome.kind == PassOutcome::Kind::Stopped;

    for (const std::string& line : watcher.TakeNoteLines()) board.BoxLine(job.index, err, line);
    if (outcome.kind == PassOutcome::Kind::NotOpened && !wasStopped) {
        std::ostringstream why;
        WriteOpenFailure(why, "The box", box);
        std::istringstream lines(why.str());
        for (std::string line; std::getline(lines, line);) board.BoxLine(job.index, err, line);
    }
    std::string logFile;
    std::string logProblem;
    const bool leftAsItWas =
        outcome.kind == PassOutcome::Kind::Succeeded || outcome.kind == PassOutcome::Kind::UpToDate;
    // Only a pass that failed or never opened saves the box's log; when the save was not written,
    // the log lines that could not be saved are printed on the row instead.
    if (!leftAsItWas && !wasStopped) {
        const LogSaveText saved = DescribeLogSave(saves.Save(box));
        // logFile stays empty unless the save was written, while logProblem is kept either way.
        if (saved.written) logFile = saved.where;
        logProblem = saved.problem;
        board.BoxLine(job.index, err, saved.line);
        if (!saved.written) {
            for (const std::string& line : UnsavedLogLines(box)) board.BoxLine(job.index, err, line);
        }
    }
    board.Update(job.index, [&](BoxPassRecord& record) {
        record.endTick = platform::GetTickCount();
        record.endTime = platform::CurrentClock().GetLocalTime();
        record.logFile = logFile;
        record.logProblem = logProblem;
        // A stop wins over every other kind. Succeeded leaves the row's state text as the pass
        // left it, and any kind not named here is recorded as NotOpened.
        if (wasStopped) {
            record.result = BoxPassRecord::Result::Stopped;
            record.state = "stopped before any change";
        } else if (outcome.kind == PassOutcome::Kind::Succeeded) {
            record.result = BoxPassRecord::Result::Succeeded;
        } else if (outcome.kind == PassOutcome::Kind::UpToDate) {
            record.result = BoxPassRecord::Result::UpToDate;
            record.state = "up to date: this release already";
        } else if (outcome.kind == PassOutcome::Kind::StageFailed) {
            record.result = BoxPassRecord::Result::Failed;
            record.failedStage = StageName(outcome.failedStage);
            const FailureExplanation why = ExplainFailure(outcome);
            record.failureReason = why.reason;
            record.nextStep = why.nextStep;
        } else {
            record.result = BoxPassRecord::Result::NotOpened;
            record.failureReason = OpenFailureReason(box);
            record.nextStep = OpenFailureNextStep(box);
        }
    });
    if (events != nullptr) {
        // The outcome event is built from a copy of the finished record, taken under the board's
        // update, not from the live row.
        BoxPassRecord ended;
        board.Update(job.index, [&ended](BoxPassRecord& record) { ended = record; });
        EmitOutcome(*events, ended);
    }
}
