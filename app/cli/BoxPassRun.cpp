/*
 * Runs one box's update pass within a run of several and records what happened to it.
 * ListTargetBoxes, MakeBoxDevice and CreateBoxTrace turn the bus listing into the pieces of a
 * BoxPassJob. RunOneBox then runs an UpdatePass on the calling thread, and its BoxPassWatcher
 * forwards status, progress, wait, version and release events to the box's BoxBoard row. After the
 * pass, RunOneBox prints the notes and any open failure, saves the device log through LogSaveTurns
 * when the box was neither left as it was nor stopped, and fills the BoxPassRecord. PassesEnded
 * counts finished passes under the clock's mutex, so a waiter on a virtual clock wakes as each one
 * ends.
 */
#include "app/cli/BoxPassRun.h"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "app/StatusTexts.h"
#include "app/ToolNames.h"
#include "app/UpdatePass.h"
#include "app/cli/BoxTraceName.h"
#include "app/cli/OpenFailureReport.h"
#include "app/cli/TerminalFrontEnd.h"
#include "device/DeviceIds.h"
#include "platform/FileNames.h"
#include "platform/Text.h"

namespace {

// ReleaseNo breaks out of the switch to reach the final return, as does any value outside the
// enum, so every stage gets a name.
const char* StageName(PassStage stage) {
    switch (stage) {
        case PassStage::Mcu:
            return "uCOM";
        case PassStage::Fpga:
            return "FPGA";
        case PassStage::SpiRom:
            return "SPIROM";
        case PassStage::ReleaseNo:
            break;
    }
    return "Release No.";
}

// If the current directory cannot be read, the bare file name is shown; otherwise the name is
// joined onto that directory, so the message gives a full path.
std::string WhereInCurrentDirectory(const CString& fileName) {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) return platform::ToUtf8(fileName);
    return platform::ToUtf8(platform::PathText(directory / platform::PathFromText(fileName)));
}

// One box's pass as the board sees it. On the pass's thread.
class BoxPassWatcher final : public IUpdatePassObserver {
public:
    BoxPassWatcher(size_t index, BoxBoard& board, CDevice& box, const std::atomic<bool>& stopped)
        : m_index(index), m_board(board), m_box(box), m_stopped(stopped) {}

    void OnStatusText(const CString& text) override {
        // A pass stopped before its changes ends as not opened: its
        // "Device not detected." would mislead.
        if (m_stopped.load() && !m_changed) return;
        m_board.Status(m_index, platform::ToUtf8(text));
    }
    void OnStageProgress(PassStage stage, int32_t state, int32_t value) override {
        m_board.Progress(m_index, StageName(stage), state, value);
    }
    void OnBoxWaitStarted() override { m_board.WaitStarted(m_index); }
    void OnBoxWaitEnded(bool back) override { m_board.WaitEnded(m_index, back); }
    void OnBoxWaitProgress(const BoxWaitProgress& progress) override { m_board.WaitProgress(m_index, progress); }
    // The first answer of the pass fills versionBefore, while that field still tests false; every
    // answer overwrites versionAfter, so after one VER both hold the same number.
    void OnVersionAnswer(uint32_t version) override {
        m_board.Update(m_index, [version](BoxPassRecord& record) {
            if (!record.versionBefore) record.versionBefore = version;
            record.versionAfter = version;
        });
    }
    // A null release leaves the record untouched. Otherwise the value is copied out first, so the
    // lambda keeps no pointer into the caller's data.
    void OnReleaseNumber(bool beforeChanges, const BoxRelease* release) override {
        if (release == nullptr) return;
        const BoxRelease read = *release;
        m_board.Update(m_index, [beforeChanges, read](BoxPassRecord& record) {
            (beforeChanges ? record.releaseBefore : record.releaseAfter) = read;
        });
    }
    // From here on, this pass's status texts are shown even if a stop is raised. The port is
    // written only if the record has none yet. The device notes are captured now, while the box is
    // open, and RunOneBox prints them after the pass.
    void OnChangesStarting() override {
        m_changed = true;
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
    std::vector<std::string> TakeNoteLines() { return std::move(m_noteLines); }

private:
    size_t m_index;
    BoxBoard& m_board;
    CDevice& m_box;
    const std::atomic<bool>& m_stopped;
    bool m_changed = false;  // the pass has begun changing its box: its texts count, stop or not
    // Stays as "not opened, no box" until the pass reports its outcome through OnPassOutcome.
    PassOutcome m_outcome = PassOutcome::NotOpened(PassOutcome::NotOpenedReason::NoBox);
    std::vector<std::string> m_noteLines;
};

}  // namespace

std::string Shown(const std::wstring& text) { return platform::ToUtf8(platform::EscapeControlCharacters(text)); }

// The target boxes present now, as CDeviceList takes them.
std::vector<ListedBox> ListTargetBoxes() {
    std::vector<ListedBox> boxes;
    // Entries are checked for both ids again after the filtered enumeration, and any entry without
    // valid capabilities is skipped.
    for (platform::HidDeviceInfo& info : platform::CurrentHidBackend().Enumerate(kMakerVendorId, kTargetProductId)) {
        if (info.vendorId != kMakerVendorId || info.productId != kTargetProductId || !info.capabilitiesValid) continue;
        // The serial ends at its first NUL, or takes the whole string if there is none, and is
        // then cut to kMaxSerialChars: L"AB\0\0" becomes L"AB".
        CString serial = info.serialNumber.substr(0, info.serialNumber.find(L'\0'));
        if (serial.size() > platform::kMaxSerialChars) serial.resize(platform::kMaxSerialChars);
        boxes.push_back(ListedBox{std::move(info), std::move(serial)});
    }
    return boxes;
}

// Two listed interfaces that no open could tell apart: one path, and no port
// (or the same) to choose between them; or two paths of one physical box.
bool CannotTellApart(const ListedBox& a, const ListedBox& b) {
    // With one path: if either identity is unknown, they cannot be told apart; if both are known,
    // they can be told apart only when they are different boxes. With different paths: they cannot
    // be told apart only when both are known and name the same box.
    const bool bothKnown = a.info.box.IsKnown() && b.info.box.IsKnown();
    if (a.info.path == b.info.path) return !bothKnown || a.info.box.SameBox(b.info.box);
    return bothKnown && a.info.box.SameBox(b.info.box);
}

std::shared_ptr<CDevice> MakeBoxDevice(const ListedBox& listed) {
    const platform::HidDeviceInfo& info = listed.info;
    auto box = std::make_shared<CDevice>(
        kToolLogName, HidInterfaceDetail{info.path}, HidAttributes{info.vendorId, info.productId},
        HidCapabilities{info.inputReportLength, info.outputReportLength}, listed.serialNumber);
    // An identity is handed to ExpectBox only when it is known; otherwise the device gets just the
    // path, ids, report lengths and serial.
    if (info.box.IsKnown()) box->ExpectBox(info.box);
    return box;
}

std::unique_ptr<platform::TraceFile> CreateBoxTrace(const std::string& trace, const ListedBox& listed,
                                                    std::wstring& reason) {
    const platform::HidDeviceInfo& info = listed.info;
    // The trace name carries the box's port when its identity is known, and the interface path
    // otherwise.
    const CString port = info.box.IsKnown() ? info.box.port : info.path;
    const std::filesystem::path name =
        BoxTraceName(platform::PathFromText(platform::FromUtf8(trace)), listed.serialNumber, port);
    return platform::TraceFile::Create(name, &reason);
}

// The count is raised and NotifyAll is called under the clock's mutex, so WaitFor's predicate is
// checked again after every ended pass.
void PassesEnded::One() {
    platform::Clock& clock = platform::CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    ++m_ended;
    clock.NotifyAll();
}

// This waits with no timeout until at least `count` passes have ended. It returns at once if that
// many already have, and for a count of zero.
void PassesEnded::WaitFor(size_t count) {
    platform::Clock& clock = platform::CurrentClock();
    std::unique_lock<std::mutex> lock(clock.Mutex());
    clock.Wait(
        lock, [&] { return m_ended >= count; }, platform::kInfinite);
}

size_t PassesEnded::Count() const {
    std::lock_guard<std::mutex> lock(platform::CurrentClock().Mutex());
    return m_ended;
}

void RunOneBox(BoxPassJob& job, BoxBoard& board, std::ostream& err, LogSaveTurns& saves,
               const std::atomic<bool>& stopped, bool force) {
    CDevice& box = *job.box;
    // The start tick and time go into the record before the pass opens the box.
    board.Update(job.index, [](BoxPassRecord& record) {
        record.startTick = platform::GetTickCount();
        record.startTime = platform::CurrentClock().GetLocalTime();
    });
    BoxPassWatcher watcher(job.index, board, box, stopped);
    UpdatePass pass(box, watcher);
    // Reading the release number first lets the record show releaseBefore. Passing the stop flag
    // lets a raised stop end the pass before its first change. Without `force`, a box that already
    // holds this build's release and main program is skipped.
    pass.ReadReleaseFirst(true);
    pass.StopBeforeChanges(&stopped);
    pass.SkipWhenUpToDate(!force);
    const PassOutcome outcome = pass.Run();
    // A box that failed to open has an open failure recorded. So "not opened" with a raised stop
    // and no open failure means the pass stopped before any change, and it gets no failure report
    // and no log save.
    const bool wasStopped = outcome.kind == PassOutcome::Kind::NotOpened && stopped.load() &&
                            box.GetOpenFailure() == platform::HidOpenError::None;

    // Notes captured when the changes began are printed first, then, for a box that did not open,
    // WriteOpenFailure's reason, one board line each.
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
    // The device log is saved only after a failed stage or a failed open. A pass that succeeded,
    // was up to date or was stopped changed nothing worth logging.
    if (!leftAsItWas && !wasStopped) {
        const SaveLogResult saved = saves.Save(box);
        const std::string where = WhereInCurrentDirectory(saved.fileName);
        if (saved.written) {
            logFile = where;
            board.BoxLine(job.index, err, "The device log was appended to " + where);
        } else {
            // Without a reason the problem is just the path; with one it reads "path: reason".
            logProblem = saved.reason.empty() ? where : where + ": " + platform::ToUtf8(saved.reason);
            board.BoxLine(job.index, err,
                          "The device log could not be written to " + logProblem + " (it stays in memory only)");
        }
    }
    // The end time and log fields are always written. Only stopped and up-to-date results carry a
    // state text, and only a failed stage carries the stage name.
    board.Update(job.index, [&](BoxPassRecord& record) {
        record.endTick = platform::GetTickCount();
        record.endTime = platform::CurrentClock().GetLocalTime();
        record.logFile = logFile;
        record.logProblem = logProblem;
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
        } else {
            record.result = BoxPassRecord::Result::NotOpened;
        }
    });
}
