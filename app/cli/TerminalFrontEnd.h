// The terminal front end: one update pass of the dialog's logic (the same
// worker, texts, pauses, device log and log file) shown on a text stream,
// without a display. It prints every status text in order (its own queue of
// texts, which skips none), the progress of each stage, and after a failure
// where the device log went. Knows no toolkit.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>

#include "app/IDialogControls.h"
#include "app/IDialogMessagePort.h"
#include "app/cli/PassObserver.h"
#include "app/cli/ProgressPrinter.h"

class CRUpdate2Dlg;
class CDevice;

// Exit statuses of --cli.
constexpr int kExitSucceeded = 0;
constexpr int kExitStageFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDeviceNotDetected = 3;

class TerminalFrontEnd final : public IDialogMessagePort, public IDialogControls {
public:
    // `terminal`: `out` is a terminal (a redrawn progress bar instead of lines).
    TerminalFrontEnd(std::ostream& out, std::ostream& err, bool terminal);

    // Runs one pass on the current HID bus and returns the exit status:
    // kExitSucceeded, kExitStageFailed or kExitDeviceNotDetected.
    int Run();

    // Told when the pass starts and ends (null: nobody). Set before Run.
    void SetPassObserver(IPassObserver* observer) { m_passObserver = observer; }
    // The bus shows only the box with this serial number (--serial): a pass
    // that finds none says so. Set before Run.
    void SetSelectedSerial(std::string serialNumber) { m_selectedSerial = std::move(serialNumber); }
    // A stop signal that the pass holds; any thread. Shown on `err` in order
    // with the pass's texts, or after the pass when it came at its very end.
    void NoteHeldSignal(int signal);

    // IDialogMessagePort (worker thread)
    void PostDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnStatusTextHandedOver(const CString& text) override;

    // IDialogControls (this thread)
    void SetTitle(const CString& title) override;
    void SetStatusText(const CString&) override {}  // every text is printed from the queue instead
    void SetProgressRange(int32_t, int32_t) override {}
    void SetProgressPos(int32_t) override {}
    void EnableUpdate(bool) override {}
    void EnableClose(bool) override {}
    void ShowWaitCursor(bool) override {}
    void EndDialog(int) override { m_ended = true; }

private:
    struct Item {
        bool isText = false;
        CString text;
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        int signal = 0;  // non-zero: a held stop signal, nothing else
    };
    Item Take();  // waits through the current clock for the next item
    void Handle(CRUpdate2Dlg& dialog, const Item& item);
    void ReportFailure(CRUpdate2Dlg& dialog, bool notDetected, const std::deque<CString>& logBeforeSave);
    void ShowHeldSignal(int signal);
    void ShowHeldSignalsLeft();  // those noted after the pass's last message

    std::ostream& m_out;
    std::ostream& m_err;
    ProgressPrinter m_progress;
    std::deque<Item> m_queue;  // guarded by the current clock's Mutex()
    CString m_lastText;
    WPARAM m_finalState = 0;
    bool m_ended = false;
    IPassObserver* m_passObserver = nullptr;
    std::string m_selectedSerial;
};
