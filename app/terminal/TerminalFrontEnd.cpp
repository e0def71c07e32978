#include "app/terminal/TerminalFrontEnd.h"

#include <memory>

#include "app/pass/ExitStatus.h"
#include "app/pass/FailureReason.h"
#include "app/pass/StatusTexts.h"
#include "app/pass/ToolNames.h"
#include "app/pass/UpdatePass.h"
#include "app/terminal/BoxPassRecord.h"
#include "app/terminal/BoxText.h"
#include "app/terminal/OpenFailureReport.h"
#include "app/terminal/WaitText.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "device/ReleaseNumber.h"
#include "platform/Clock.h"
#include "platform/StopSource.h"

namespace {

// The dialog's worker pauses as long after each press of Update.
constexpr uint32_t kPauseBeforePassMs = 500;

// The line of the stage's bar, redrawn in place on a terminal.
constexpr size_t kBarLine = 0;

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(std::ostream& out, std::ostream& err, bool terminal)
    : m_terminal(terminal),
      m_out(m_printer, out),
      m_err(m_printer, err),
      m_progress(m_out, terminal),
      m_waits(m_out, terminal) {}

int TerminalFrontEnd::Run() {
    {
        std::lock_guard<std::mutex> lock(m_outputLock);
        m_out << TitleLine() << '\n' << std::flush;
    }
    platform::Sleep(kPauseBeforePassMs);
    CDeviceList boxes(kTargetProductId, kToolLogName);
    const PassOutcome outcome = RunPassOnFirstBox(boxes, m_box, *this, m_passOptions);
    if (outcome.kind != PassOutcome::Kind::NotOpened) {
        // On standard error, as the other remarks after the pass: standard
        // output still ends with the pass's last status text.
        std::lock_guard<std::mutex> lock(m_outputLock);
        m_err << PassTimeText(m_passTimeMs) << '\n' << std::flush;
    }
    if (outcome.kind != PassOutcome::Kind::NotOpened) {
        std::lock_guard<std::mutex> lock(m_outputLock);
        m_err << BeforeAfterLine() << '\n' << std::flush;
    }
    if (outcome.kind != PassOutcome::Kind::Succeeded) ReportFailure(outcome, m_box.get());
    if (m_box) {
        std::lock_guard<std::mutex> lock(m_outputLock);
        WriteDeviceNotes(m_err, *m_box);
        m_err << std::flush;
    }
    // The pass is over and its box closed: what the streams have not taken
    // yet is written now, however long they take.
    {
        std::lock_guard<std::mutex> lock(m_outputLock);
        m_out << std::flush;
        m_err << std::flush;
    }
    m_printer.Finish();
    return ExitStatusOf(outcome);
}

void TerminalFrontEnd::NoteHeldSignal(int signal) {
    std::lock_guard<std::mutex> lock(m_outputLock);
    m_progress.FinishLine();
    m_waits.FinishLine();
    m_err << "Received " << platform::StopSource::Name(signal)
          << ": the update is in progress and will finish; the program ends after it.\n"
          << std::flush;
}

void TerminalFrontEnd::OnPassStarted() {
    m_passStartTick = platform::GetTickCount();
    for (IUpdatePassObserver* observer : m_observers) observer->OnPassStarted();
}

void TerminalFrontEnd::OnPassEnded() {
    m_passTimeMs = static_cast<uint32_t>(platform::GetTickCount() - m_passStartTick);  // right across a wrap
    for (IUpdatePassObserver* observer : m_observers) observer->OnPassEnded();
}

void TerminalFrontEnd::OnStatusText(const CString& text) {
    {
        std::lock_guard<std::mutex> lock(m_outputLock);
        m_progress.FinishLine();
        m_waits.FinishLine();
        m_out << platform::ToUtf8(text) << '\n' << std::flush;
    }
    for (IUpdatePassObserver* observer : m_observers) observer->OnStatusText(text);
}

void TerminalFrontEnd::OnStageProgress(PassStage stage, int32_t state, int32_t value) {
    {
        std::lock_guard<std::mutex> lock(m_outputLock);
        m_waits.FinishLine();
        m_progress.SetStage(StageName(stage));
        if (state == update_progress::kStarted) m_progress.Started(value);
        if (state == update_progress::kRunning) {
            // A redraw of the bar gives way to a newer one while the output
            // waits (thousands a stage); lines on a pipe are kept.
            if (m_terminal) m_out.BeginRedraw(kBarLine);
            m_progress.Running(value);
            if (m_terminal) m_out.EndRedraw();
        }
        if (state == update_progress::kEnded) m_progress.Ended(value);
    }
    for (IUpdatePassObserver* observer : m_observers) observer->OnStageProgress(stage, state, value);
}

void TerminalFrontEnd::OnBlockRetried(PassStage stage, const BoxFailure& why) {
    for (IUpdatePassObserver* observer : m_observers) observer->OnBlockRetried(stage, why);
}

void TerminalFrontEnd::OnBoxWaitStarted() {
    for (IUpdatePassObserver* observer : m_observers) observer->OnBoxWaitStarted();
}

void TerminalFrontEnd::OnBoxWaitEnded(bool back) {
    for (IUpdatePassObserver* observer : m_observers) observer->OnBoxWaitEnded(back);
}

void TerminalFrontEnd::OnBoxWaitProgress(const BoxWaitProgress& progress) {
    {
        std::lock_guard<std::mutex> lock(m_outputLock);
        m_progress.FinishLine();
        // Each second is kept, as a line: one a second at most.
        m_waits.Show(progress);
    }
    for (IUpdatePassObserver* observer : m_observers) observer->OnBoxWaitProgress(progress);
}

// Not under the output lock: an observer may hand held signals back to
// NoteHeldSignal on this thread as the window closes.
void TerminalFrontEnd::OnChangesStarting() {
    // The box is open: what its open set aside for the terminal comes now,
    // before the update's lines.
    {
        std::lock_guard<std::mutex> lock(m_outputLock);
        if (m_box) {
            const std::string serial = Shown(m_box->GetSerialNumber());
            const std::string port = Shown(m_box->GetBoxIdentity().port);
            m_err << "Box: serial number " << (serial.empty() ? "(none)" : serial) << ", port "
                  << (port.empty() ? "not known" : port) << '\n';
            WriteDeviceNotes(m_err, *m_box);
        }
        m_err << std::flush;
    }
    for (IUpdatePassObserver* observer : m_observers) observer->OnChangesStarting();
}

void TerminalFrontEnd::OnChangesEnded() {
    for (IUpdatePassObserver* observer : m_observers) observer->OnChangesEnded();
}

void TerminalFrontEnd::OnVersionAnswer(uint32_t version) {
    const bool first = !m_versionBefore.has_value();
    if (first) m_versionBefore = version;
    m_versionAfter = version;
    if (first && m_passOptions.recoverLoader && version < static_cast<uint32_t>(LoaderVersionLimit)) {
        std::lock_guard<std::mutex> lock(m_outputLock);
        m_progress.FinishLine();
        m_waits.FinishLine();
        m_err << "The box runs its " << VersionText(version)
              << ": an earlier update was cut off. --recover sends it its main program now.\n"
              << std::flush;
    }
    for (IUpdatePassObserver* observer : m_observers) observer->OnVersionAnswer(version);
}

void TerminalFrontEnd::OnReleaseNumber(bool beforeChanges, const BoxRelease* release) {
    std::optional<BoxRelease>& kept = beforeChanges ? m_releaseBefore : m_releaseAfter;
    kept.reset();
    if (release != nullptr) kept = *release;
    for (IUpdatePassObserver* observer : m_observers) observer->OnReleaseNumber(beforeChanges, release);
}

std::string TerminalFrontEnd::BeforeAfterLine() const {
    // The single-box pass never reads the release number before its changes
    // (it sends only the update's requests): that value is not known.
    auto known = [](const std::string& text, const char* unknown) { return text == "-" ? std::string(unknown) : text; };
    return "Main program: " + known(VersionText(m_versionBefore), "not known") + " -> " +
           known(VersionText(m_versionAfter), "not known") +
           "; release No.: " + known(ReleaseText(m_releaseBefore), "not read") + " -> " +
           known(ReleaseText(m_releaseAfter), "not written");
}

void TerminalFrontEnd::OnPassOutcome(const PassOutcome& outcome) {
    for (IUpdatePassObserver* observer : m_observers) observer->OnPassOutcome(outcome);
}

void TerminalFrontEnd::ReportFailure(const PassOutcome& outcome, CDevice* box) {
    std::lock_guard<std::mutex> lock(m_outputLock);
    const bool notOpened = outcome.kind == PassOutcome::Kind::NotOpened;
    if (notOpened && outcome.notOpened == PassOutcome::NotOpenedReason::NoBox) {
        if (m_selectedSerial.empty()) {
            m_err << NoBoxText() << ". Connect the box and try again.\n" << std::flush;
        } else {
            m_err << NoBoxWithSerialText(m_selectedSerial) << " ('--list' shows the boxes present).\n" << std::flush;
        }
        return;
    }
    if (box == nullptr) return;
    if (notOpened) {
        WriteOpenFailure(m_err, "A ZEMK R4 B box", *box);
        m_err << std::flush;
    }
    const FailureExplanation why = ExplainFailure(outcome);
    if (!why.reason.empty()) m_err << "Why: " << why.reason << ".\n";
    if (!why.nextStep.empty()) m_err << "Next: " << why.nextStep << ".\n";
    // As the dialog does with its failed state: the pass's log goes to its file.
    const LogSaveText saved = DescribeLogSave(box->SaveLogWithResult());
    if (saved.written) m_logFile = saved.where;
    m_err << saved.line << '\n';
    if (!saved.written) {
        for (const std::string& line : UnsavedLogLines(*box)) m_err << line << '\n';
    }
    m_err << std::flush;
}
