// The dialog's worker: its loop, which runs one update pass for each press of
// Update, and the pass as the dialog shows it - the UpdatePass operation
// (UpdatePass.h) with its reports turned into the three user messages.
#include <utility>

#include "app/dialog/UpdateDialog.h"
#include "app/pass/UpdatePass.h"
#include "platform/Clock.h"

namespace {

constexpr uint32_t kPauseBeforePassMs = 500;

}  // namespace

// The pass's reports as the dialog shows them, worker thread. Each one goes
// on to the dialog's pass observer (if any) after the dialog has posted, the
// end before the final state.
class CRUpdate2Dlg::PassEvents final : public IUpdatePassObserver {
public:
    explicit PassEvents(CRUpdate2Dlg& dialog) : m_dialog(dialog), m_next(dialog.m_passObserver) {}

    void OnPassStarted() override {
        if (m_next != nullptr) m_next->OnPassStarted();
    }
    // The final state is the last thing a pass posts: the pass observer has
    // been told the end (the machine may sleep again) when the UI sees it.
    void OnPassEnded() override {
        if (m_next != nullptr) m_next->OnPassEnded();
        m_dialog.PostFinalState(m_succeeded ? UPDATE_STATE_SUCCEEDED : UPDATE_STATE_FAILED);
    }
    void OnStatusText(const CString& text) override {
        m_dialog.SetStatusText(text);
        if (m_next != nullptr) m_next->OnStatusText(text);
    }
    void OnStageProgress(PassStage stage, int32_t state, int32_t value) override {
        m_dialog.OnUpdateProgress(static_cast<int32_t>(stage), state, value);
        if (m_next != nullptr) m_next->OnStageProgress(stage, state, value);
    }
    void OnBoxWaitStarted() override {
        if (m_next != nullptr) m_next->OnBoxWaitStarted();
    }
    void OnBoxWaitEnded(bool back) override {
        if (m_next != nullptr) m_next->OnBoxWaitEnded(back);
    }
    void OnBoxWaitProgress(const BoxWaitProgress& progress) override {
        if (m_next != nullptr) m_next->OnBoxWaitProgress(progress);
    }
    void OnChangesStarting() override {
        if (m_next != nullptr) m_next->OnChangesStarting();
    }
    void OnChangesEnded() override {
        if (m_next != nullptr) m_next->OnChangesEnded();
    }
    void OnPassOutcome(const PassOutcome& outcome) override {
        m_succeeded = outcome.kind == PassOutcome::Kind::Succeeded;
        if (m_next != nullptr) m_next->OnPassOutcome(outcome);
    }

private:
    CRUpdate2Dlg& m_dialog;
    IUpdatePassObserver* m_next;
    bool m_succeeded = false;
};

uint32_t CRUpdate2Dlg::UpdateThreadProc(CRUpdate2Dlg* dialog) {
    platform::ClockThreadExit clockExit;  // the starter called AddThread
    WorkerWakeup& wakeup = dialog->m_wakeup;
    // A close request ends the wait for work, cuts the pause before a pass
    // short and ends the loop after a pass in progress.
    while (wakeup.WaitForWork() && wakeup.PauseBeforePass(kPauseBeforePassMs)) {
        dialog->RunUpdatePass();
    }
    wakeup.WorkerEnded();
    return 0;
}

void CRUpdate2Dlg::RunUpdatePass() {
    Post(WM_UPDATE_STATE, UPDATE_STATE_BUSY, 0);
    PassEvents events(*this);
    // A pass that finds no box leaves m_device as it was; one whose box does
    // not open keeps that box (not closed): its log, with the reason, is
    // saved with state 3.
    RunPassOnFirstBox(m_deviceList, m_device, events, m_passOptions);
}

void CRUpdate2Dlg::PostFinalState(WPARAM state) {
    // Nothing of the pass runs after this post: a close request from here on
    // may wait for the worker, which only returns to its loop.
    m_wakeup.PassFinishing();
    Post(WM_UPDATE_STATE, state, 0);
}

void CRUpdate2Dlg::SetStatusText(CString text) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_strPending = std::move(text);
    }
    Post(WM_UPDATE_STATUS, 0, 0);
}
