// The terminal front end: one update pass (UpdatePass.h, the same operation,
// texts, pauses, device log and log file as the dialog's) on the first box of
// the current bus, shown on a text stream without a display. It prints every
// status text in order, the progress of each stage, each wait for the box
// with its seconds and bound (WaitPrinter.h), the pass's time, and after a
// failure why and where the device log went. Knows no toolkit.
//
// The pass runs on the calling thread, which is the pass's worker: every
// report of the pass comes there. A held stop signal may be noted from the
// signal watcher's thread; the output lock keeps its line whole. Neither
// writes to the streams: a printer thread does (PrintThread.h), so that a
// paused console never holds up the pass; Run returns once it has written
// everything.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/pass/UpdatePass.h"
#include "app/pass/UpdatePassObserver.h"
#include "app/terminal/PrintThread.h"
#include "app/terminal/ProgressPrinter.h"
#include "app/terminal/WaitPrinter.h"

class CDevice;

class TerminalFrontEnd final : public IUpdatePassObserver {
public:
    // `terminal`: `out` is a terminal (a redrawn progress bar instead of lines).
    TerminalFrontEnd(std::ostream& out, std::ostream& err, bool terminal);

    // Runs one pass on the current HID bus and returns the exit status:
    // kExitSucceeded, kExitStageFailed or kExitDeviceNotDetected.
    int Run();

    // Also told every report of the pass, after the front end has shown it.
    // Set before Run; not owned.
    void AddPassObserver(IUpdatePassObserver* observer) { m_observers.push_back(observer); }
    // The bus shows only the box with this serial number (--serial): a pass
    // that finds none says so. Set before Run.
    void SetSelectedSerial(std::string serialNumber) { m_selectedSerial = std::move(serialNumber); }
    // What the pass does beyond the update (--recover). Set before Run.
    void SetPassOptions(const UpdatePassOptions& options) { m_passOptions = options; }
    // A stop signal that the pass holds; any thread. Shown on `err` between
    // the pass's lines.
    void NoteHeldSignal(int signal);
    // `err` as the front end writes it, in order with its own text: for the
    // pass's other observers on the pass's thread (text handed at each flush).
    std::ostream& Remarks() { return m_err; }
    // The box of the pass once it was found (the pass's thread, or after Run).
    const std::shared_ptr<CDevice>& Box() const { return m_box; }
    // Where the failed pass's device log was written; empty: nowhere (after Run).
    const std::string& LogFile() const { return m_logFile; }

    // IUpdatePassObserver (the pass's thread)
    void OnPassStarted() override;
    void OnPassEnded() override;
    void OnStatusText(const CString& text) override;
    void OnStageProgress(PassStage stage, int32_t state, int32_t value) override;
    void OnBlockRetried(PassStage stage, const BoxFailure& why) override;
    void OnBoxWaitStarted() override;
    void OnBoxWaitEnded(bool back) override;
    void OnBoxWaitProgress(const BoxWaitProgress& progress) override;
    void OnChangesStarting() override;
    void OnChangesEnded() override;
    void OnVersionAnswer(uint32_t version) override;
    void OnReleaseNumber(bool beforeChanges, const BoxRelease* release) override;
    void OnPassOutcome(const PassOutcome& outcome) override;

private:
    void ReportFailure(const PassOutcome& outcome, CDevice* box);
    // "Main program: 0.5.8 -> 0.5.9; release No.: not read -> 1.0.1".
    std::string BeforeAfterLine() const;

    const bool m_terminal;
    PrintThread m_printer;
    PrintStream m_out;
    PrintStream m_err;
    std::mutex m_outputLock;  // guards both streams, m_progress and m_waits
    ProgressPrinter m_progress;
    WaitPrinter m_waits;
    uint32_t m_passStartTick = 0;  // the pass's thread only
    uint32_t m_passTimeMs = 0;
    std::vector<IUpdatePassObserver*> m_observers;
    std::string m_selectedSerial;
    UpdatePassOptions m_passOptions;
    // What the pass saw of the box (the pass's thread): the first and the
    // last VER answer, and the release number before and after, if read.
    std::optional<uint32_t> m_versionBefore;
    std::optional<uint32_t> m_versionAfter;
    std::optional<BoxRelease> m_releaseBefore;
    std::optional<BoxRelease> m_releaseAfter;
    // The box of the pass; set by the pass (on this thread) before it opens it.
    std::shared_ptr<CDevice> m_box;
    std::string m_logFile;
};
