/*
 * Drives one update pass of the dialog code on a terminal. Worker messages, status texts and held
 * stop signals all land in one queue under the clock's mutex. Run drains that queue on the front
 * end's thread and hands each item to Handle until a final state arrives. Handle prints texts and
 * progress, forwards state changes to the dialog, and tells the pass observer when the pass starts
 * and ends. On failure it prints why, with the tail of the device log and where that log was
 * saved.
 */
#include "app/cli/TerminalFrontEnd.h"

#include <filesystem>
#include <system_error>

#include "app/StatusTexts.h"
#include "app/UpdateDialog.h"
#include "app/cli/SignalWatcher.h"
#include "platform/Clock.h"

namespace {

// The stage whose progress follows a status text; empty for other texts.
std::string StageOfText(const CString& text) {
    if (text == status_text::kUpdatingMcu) return "uCOM";
    if (text == status_text::kUpdatingFpga) return "FPGA";
    if (text == status_text::kUpdatingSpiRom) return "SPIROM";
    return {};
}

std::string WhereInCurrentDirectory(const CString& fileName) {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    const std::string name = platform::ToUtf8(fileName);
    // If the current directory cannot be read, the bare file name is shown instead.
    return error ? name : (directory / name).string();
}

constexpr size_t kReasonLines = 3;  // the last log lines say why the box did not open

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(std::ostream& out, std::ostream& err, bool terminal)
    : m_out(out), m_err(err), m_progress(out, terminal) {}

void TerminalFrontEnd::PostDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_UPDATE_STATUS is dropped here, so that each text is queued only once.
    if (message == WM_UPDATE_STATUS) return;  // the text itself came through OnStatusTextHandedOver
    platform::Clock& clock = platform::CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    // Notifying under the clock mutex wakes Take, which waits on the same clock.
    m_queue.push_back(Item{false, {}, message, wParam, lParam});
    clock.NotifyAll();
}

void TerminalFrontEnd::OnStatusTextHandedOver(const CString& text) {
    platform::Clock& clock = platform::CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    m_queue.push_back(Item{true, text, 0, 0, 0});
    clock.NotifyAll();
}

TerminalFrontEnd::Item TerminalFrontEnd::Take() {
    platform::Clock& clock = platform::CurrentClock();
    std::unique_lock<std::mutex> lock(clock.Mutex());
    const std::function<bool()> ready = [this] { return !m_queue.empty(); };
    // With kInfinite, Take blocks until something is queued; items come out in the order they were
    // pushed.
    clock.Wait(lock, ready, platform::kInfinite);
    Item item = std::move(m_queue.front());
    m_queue.pop_front();
    return item;
}

void TerminalFrontEnd::SetTitle(const CString& title) { m_out << platform::ToUtf8(title) << '\n' << std::flush; }

int TerminalFrontEnd::Run() {
    CRUpdate2Dlg dialog(*this, *this);
    dialog.OnInitDialog();
    if (!dialog.HasWorker()) {
        m_err << "Cannot start the update: no worker thread could be created.\n";
        return kExitStageFailed;
    }
    dialog.OnBnClickedUpdate();
    while (m_finalState == 0) Handle(dialog, Take());
    dialog.OnBnClickedClose();  // no pass runs: the worker ends at once
    // Signals queued after the final state are still shown, such as those StopIntercepting hands
    // over at PassEnded.
    ShowHeldSignalsLeft();

    if (m_finalState == UPDATE_STATE_SUCCEEDED) return kExitSucceeded;
    // A failure whose last status text was kDeviceNotDetected gives kExitDeviceNotDetected; every
    // other failure gives kExitStageFailed.
    return m_lastText == status_text::kDeviceNotDetected ? kExitDeviceNotDetected : kExitStageFailed;
}

void TerminalFrontEnd::NoteHeldSignal(int signal) {
    platform::Clock& clock = platform::CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    Item item;
    // Handle checks signal before anything else, so a nonzero signal marks the item as a held
    // signal.
    item.signal = signal;
    m_queue.push_back(item);
    clock.NotifyAll();
}

void TerminalFrontEnd::ShowHeldSignal(int signal) {
    m_progress.FinishLine();
    m_err << "Received " << SignalWatcher::Name(signal)
          << ": the update is in progress and will finish; the program ends after it.\n"
          << std::flush;
}

void TerminalFrontEnd::ShowHeldSignalsLeft() {
    std::deque<Item> left;
    {
        platform::Clock& clock = platform::CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        // Swapping under the mutex takes the whole queue at once. Only the signal items are shown;
        // any other item left is dropped.
        left.swap(m_queue);
    }
    for (const Item& item : left) {
        if (item.signal != 0) ShowHeldSignal(item.signal);
    }
}

void TerminalFrontEnd::Handle(CRUpdate2Dlg& dialog, const Item& item) {
    if (item.signal != 0) {
        ShowHeldSignal(item.signal);
        return;
    }
    if (item.isText) {
        m_progress.FinishLine();
        m_out << platform::ToUtf8(item.text) << '\n' << std::flush;
        m_lastText = item.text;
        const std::string stage = StageOfText(item.text);
        if (!stage.empty()) m_progress.SetStage(stage);
        return;
    }
    if (item.message == WM_UPDATE_PROGRESS) {
        // wParam selects the progress phase (0 start, 1 running, 2 ended), and lParam carries the
        // value as a signed 32-bit number.
        const auto value = static_cast<int32_t>(item.lParam);
        if (item.wParam == 0) m_progress.Started(value);
        if (item.wParam == 1) m_progress.Running(value);
        if (item.wParam == 2) m_progress.Ended(value);
        return;
    }
    if (item.message != WM_UPDATE_STATE) return;
    // Non-final states go to the dialog first. Entering BUSY then starts the pass protection.
    if (item.wParam != UPDATE_STATE_SUCCEEDED && item.wParam != UPDATE_STATE_FAILED) {
        dialog.HandlePostedMessage(item.message, item.wParam, item.lParam);
        if (item.wParam == UPDATE_STATE_BUSY && m_passObserver != nullptr) m_passObserver->PassStarted();
        return;
    }
    // The pass has ended. Its log is about to be saved (and emptied): keep
    // what it says about a box that would not open.
    const std::shared_ptr<CDevice> device = dialog.GetCurrentDevice();
    // The copy is empty when no device exists.
    const std::deque<CString> logBeforeSave = device ? device->GetLogLines() : std::deque<CString>{};
    dialog.HandlePostedMessage(item.message, item.wParam, item.lParam);
    // Setting m_finalState ends Run's loop after this item.
    m_finalState = item.wParam;
    if (item.wParam == UPDATE_STATE_FAILED) {
        ReportFailure(dialog, m_lastText == status_text::kDeviceNotDetected, logBeforeSave);
    }
    // The log is saved and every line printed: the pass is over.
    if (m_passObserver != nullptr) m_passObserver->PassEnded();
}

void TerminalFrontEnd::ReportFailure(CRUpdate2Dlg& dialog, bool notDetected,
                                     const std::deque<CString>& logBeforeSave) {
    // kDeviceNotDetected with no current device means no box was found at all; m_selectedSerial
    // decides which message is printed.
    if (notDetected && !dialog.GetCurrentDevice()) {
        if (m_selectedSerial.empty()) {
            m_err << "No ZEMK R4 B box was found on the USB bus. Connect the box and try again.\n";
        } else {
            m_err << "No ZEMK R4 B box with serial number " << m_selectedSerial
                  << " was found on the USB bus ('--list' shows the boxes present).\n";
        }
        return;
    }
    if (notDetected) {
        // One pass only: a current device is the box of this pass, found but not opened.
        m_err << "A ZEMK R4 B box was found but could not be opened. The device log ends with:\n";
        // At most the last kReasonLines lines are shown. A 10-line log prints entries 7, 8 and 9
        // (counting from 0); a 2-line log prints both.
        const size_t first = logBeforeSave.size() > kReasonLines ? logBeforeSave.size() - kReasonLines : 0;
        for (size_t i = first; i < logBeforeSave.size(); ++i) m_err << "  " << platform::ToUtf8(logBeforeSave[i]) << '\n';
        m_err << "To fix: give your user read and write access to the box's hidraw device - install\n"
                 "the tool's udev rule (res/linux) into /etc/udev/rules.d, run 'udevadm control --reload',\n"
                 "then unplug and replug the box - or run the tool as root. Make sure no other program\n"
                 "holds the box open.\n";
    }
    const std::optional<SaveLogResult>& saved = dialog.GetLastLogSave();
    // With no save attempt recorded, nothing is said about the log.
    if (!saved) return;
    const std::string where = WhereInCurrentDirectory(saved->fileName);
    if (saved->written) {
        m_err << "The device log was appended to " << where << "\n";
    } else {
        // A failed save names the file, and its reason when one was given.
        m_err << "The device log could not be written to " << where
              << (saved->reason.empty() ? "" : ": " + platform::ToUtf8(saved->reason)) << " (it stays in memory only)\n";
    }
}
