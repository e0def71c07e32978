// CRUpdate2Dlg: construction, the worker's lifetime and the handlers of the
// UI thread. The worker and the pass are in UpdateDialogWorker.cpp.
#include "app/dialog/UpdateDialog.h"

#include <utility>

#include "app/pass/StatusTexts.h"
#include "app/pass/ToolNames.h"
#include "device/DeviceIds.h"
#include "device/ReleaseNumber.h"
#include "platform/Clock.h"

namespace {

std::thread StartThread(std::function<void()> routine) { return std::thread(std::move(routine)); }

}  // namespace

CRUpdate2Dlg::CRUpdate2Dlg(IDialogMessagePort& port, IDialogControls& controls, WorkerStarter starter)
    : m_port(port),
      m_controls(controls),
      m_deviceList(kTargetProductId, kToolLogName),
      m_strStatus(status_text::kInitial) {
    if (!starter) starter = StartThread;
    // The worker counts with the clock from before its start, so a test's
    // virtual clock never advances past it while it is being created.
    platform::CurrentClock().AddThread();
    try {
        m_pWorker = std::make_unique<std::thread>(starter([this] { UpdateThreadProc(this); }));
    } catch (const std::system_error&) {
        platform::CurrentClock().RemoveThread();  // no thread will ever remove itself
        m_pWorker.reset();
    }
}

CRUpdate2Dlg::~CRUpdate2Dlg() {
    // Normally the worker is gone by now (Close). If a view goes away another
    // way, the worker must still end before the members it uses do.
    if (m_pWorker) {
        m_wakeup.RequestStop();
        m_wakeup.WaitForEnd();  // may be a whole pass
        m_pWorker->join();
        m_pWorker.reset();
    }
}

BOOL CRUpdate2Dlg::OnInitDialog() {
    m_controls.SetStatusText(m_strStatus);
    m_controls.SetTitle(platform::Format(status_text::kTitleFormat, kReleaseMajor, kReleaseMinor, kReleasePatch));
    m_controls.SetProgressRange(0, 0);
    m_controls.SetProgressPos(0);
    return TRUE;
}

void CRUpdate2Dlg::OnBnClickedUpdate() {
    if (m_pWorker) m_wakeup.Wake(m_passesSeen);
}

void CRUpdate2Dlg::StopWorker() {
    m_wakeup.RequestStop();
    if (!m_pWorker) return;
    // A pass is never cut short, and the UI thread does not block for one:
    // the worker ends after it, and the next close request finds it ended.
    if (m_wakeup.GetPhase() == WorkerWakeup::Phase::Running) return;
    m_wakeup.WaitForEnd();  // waiting, pausing or finishing: it ends at once
    m_pWorker->join();
    m_pWorker.reset();
}

void CRUpdate2Dlg::OnBnClickedClose() {
    StopWorker();
    // A click that was queued before the pass's busy state reached the UI
    // finds a pass running: the dialog stays open until that pass has ended.
    if (m_pWorker) return;
    m_controls.EndDialog(IDCANCEL);
}

void CRUpdate2Dlg::OnCancelCommand() {
    if (m_closeEnabled) OnBnClickedClose();
}

void CRUpdate2Dlg::OnClose() {
    StopWorker();
    // Default processing: the IDCANCEL command, only while Close is enabled.
    OnCancelCommand();
}

LRESULT CRUpdate2Dlg::OnStatusChanged(WPARAM, LPARAM) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_strStatus = m_strPending;
    m_controls.SetStatusText(m_strStatus);
    return 0;
}

void CRUpdate2Dlg::EnableButtons(bool update, bool close) {
    m_updateEnabled = update;
    m_closeEnabled = close;
    m_controls.EnableUpdate(update);
    m_controls.EnableClose(close);
}

LRESULT CRUpdate2Dlg::OnStateChanged(WPARAM wParam, LPARAM) {
    switch (wParam) {
        case UPDATE_STATE_BUSY:
            m_controls.ShowWaitCursor(true);
            m_busy = true;
            EnableButtons(false, false);
            break;
        case UPDATE_STATE_SUCCEEDED:
            ++m_passesSeen;
            // A successful update is not repeated without restarting the tool.
            EnableButtons(false, true);
            m_busy = false;
            m_controls.ShowWaitCursor(false);
            break;
        case UPDATE_STATE_FAILED:
            ++m_passesSeen;
            EnableButtons(true, true);
            m_busy = false;
            // The state is the last message of a pass: the worker no longer
            // touches m_device, and the next pass needs another Update.
            if (m_device) m_lastLogSave = m_device->SaveLogWithResult();
            m_controls.ShowWaitCursor(false);
            break;
        default:
            break;
    }
    return 0;
}

LRESULT CRUpdate2Dlg::OnProgressChanged(WPARAM wParam, LPARAM lParam) {
    const auto value = static_cast<int32_t>(lParam);
    switch (wParam) {
        case update_progress::kStarted:  // a stage started: its own total, from 0
            m_controls.SetProgressRange(0, value);
            m_controls.SetProgressPos(0);
            break;
        case update_progress::kRunning:
            m_controls.SetProgressPos(value);
            break;
        default:  // kEnded, a stage ended: the bar stays where it stood
            break;
    }
    return 0;
}

bool CRUpdate2Dlg::OnSetCursor() {
    if (!m_busy) return false;
    m_controls.ShowWaitCursor(true);
    return true;
}

bool CRUpdate2Dlg::HandlePostedMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_UPDATE_STATUS:
            OnStatusChanged(wParam, lParam);
            return true;
        case WM_UPDATE_STATE:
            OnStateChanged(wParam, lParam);
            return true;
        case WM_UPDATE_PROGRESS:
            OnProgressChanged(wParam, lParam);
            return true;
        default:
            return false;
    }
}

void CRUpdate2Dlg::OnUpdateProgress(int32_t, int32_t state, int32_t value) {
    // The stage is not passed on: each stage starts with its own total.
    Post(WM_UPDATE_PROGRESS, static_cast<WPARAM>(state), static_cast<LPARAM>(value));
}

void CRUpdate2Dlg::Post(UINT message, WPARAM wParam, LPARAM lParam) {
    m_port.PostDialogMessage(message, wParam, lParam);
}
