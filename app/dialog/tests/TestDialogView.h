// A view for tests of the dialog's logic: its UI thread is the test's main
// thread, and its message queue waits through the current clock, so the
// virtual clock sees the UI thread waiting. It records what the worker posted,
// the status texts the pass reported as the dialog's pass observer (with the
// virtual time), and what the logic did to the controls.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog/IDialogControls.h"
#include "app/dialog/IDialogMessagePort.h"
#include "app/dialog/UpdateDialog.h"
#include "app/pass/UpdatePassObserver.h"
#include "platform/VirtualClock.h"

class TestDialogView final : public IDialogMessagePort, public IDialogControls, public IUpdatePassObserver {
public:
    struct Posted {
        uint64_t ms;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    struct Text {
        uint64_t ms;
        CString text;
    };

    explicit TestDialogView(platform::VirtualClock& clock) : m_clock(clock) {}

    // Handles posted messages with `dialog`, in order, until `done` holds
    // after one of them. Waits through the clock.
    void PumpUntil(CRUpdate2Dlg& dialog, const std::function<bool()>& done);
    // Until the final state (2 or 3) of a pass has been handled.
    void PumpUntilFinalState(CRUpdate2Dlg& dialog);
    // Handles posted messages until the next one is `message` with `wParam`,
    // which stays queued.
    void PumpUntilNextIs(CRUpdate2Dlg& dialog, UINT message, WPARAM wParam);
    // Handles whatever has been posted so far, without waiting.
    void PumpPending(CRUpdate2Dlg& dialog);

    // Called on the worker thread as each message is posted, before it is
    // queued, and after it was queued.
    std::function<void(UINT, WPARAM, LPARAM)> onPost;
    std::function<void(UINT, WPARAM, LPARAM)> afterPost;

    // --- records ---
    std::vector<Posted> Posts();     // every post, in order
    std::vector<Text> HandedOver();  // every status text, in order
    std::vector<WPARAM> States();    // the UI states posted, in order
    uint64_t Now() { return m_clock.ElapsedMs(); }

    // --- the controls as the logic left them ---
    CString title;
    CString status;
    std::vector<CString> shownTexts;  // every text put into the status control
    int32_t rangeLower = -1, rangeUpper = -1, position = -1;
    bool updateEnabled = true, closeEnabled = true, waitCursor = false;
    std::optional<int> endResult;
    std::vector<std::string> calls;  // "EnableUpdate(0)", "ShowWaitCursor(1)" ...

    // IDialogMessagePort
    void PostDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // IUpdatePassObserver (the worker thread)
    void OnStatusText(const CString& text) override;

    // IDialogControls
    void SetTitle(const CString& text) override { title = text; }
    void SetStatusText(const CString& text) override;
    void SetProgressRange(int32_t lower, int32_t upper) override;
    void SetProgressPos(int32_t pos) override;
    void EnableUpdate(bool enable) override;
    void EnableClose(bool enable) override;
    void ShowWaitCursor(bool wait) override;
    void EndDialog(int result) override;

private:
    bool HandleOne(CRUpdate2Dlg& dialog, bool wait);

    platform::VirtualClock& m_clock;
    // Guarded by the clock's mutex.
    std::deque<Posted> m_queue;
    std::vector<Posted> m_posts;
    std::vector<Text> m_texts;
    bool m_finalHandled = false;
};
