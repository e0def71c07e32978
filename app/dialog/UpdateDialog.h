// CRUpdate2Dlg: the update dialog's state and logic, without a toolkit.
//
// It owns the device list, the current device and the worker thread that runs
// update passes (UpdateDialogWorker.cpp, running app/pass/UpdatePass.h), and turns the worker's three user messages
// into what the view shows. It reaches its view only through two small
// interfaces: IDialogMessagePort (posting to the UI thread) and
// IDialogControls (the controls). Views are thin: the Qt view (qt/) and the
// native Windows view (windows/).
//
// Threads: every handler runs on the UI thread; OnUpdateProgress and the
// pass run on the worker thread and only post.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/dialog/DialogMessages.h"
#include "app/dialog/IDialogControls.h"
#include "app/dialog/IDialogMessagePort.h"
#include "app/dialog/WorkerWakeup.h"
#include "app/pass/UpdatePass.h"
#include "app/pass/UpdatePassObserver.h"
#include "device/Device.h"
#include "device/DeviceList.h"
#include "device/IDeviceUpdateCB.h"

class CRUpdate2Dlg final : public IDeviceUpdateCB {
public:
    // Starts the worker's thread with the given routine; may throw as
    // std::thread does (std::system_error) when no thread can be created.
    using WorkerStarter = std::function<std::thread(std::function<void()>)>;

    // The worker is created now and waits for the first Update. When its
    // thread cannot be created, the dialog has no worker: Update does
    // nothing, Close ends the dialog without waiting, and nothing is shown.
    // `starter` is for tests; empty starts a std::thread.
    CRUpdate2Dlg(IDialogMessagePort& port, IDialogControls& controls, WorkerStarter starter = {});
    // Waits for the worker if it still exists (it ends after a pass in progress).
    ~CRUpdate2Dlg();
    CRUpdate2Dlg(const CRUpdate2Dlg&) = delete;
    CRUpdate2Dlg& operator=(const CRUpdate2Dlg&) = delete;

    // --- handlers, UI thread ---
    // Title, status text, empty progress bar. Returns TRUE.
    BOOL OnInitDialog();
    // IDOK: wakes the worker if it waits for work (WorkerWakeup.h); otherwise nothing.
    void OnBnClickedUpdate();
    // IDCANCEL from the Close button: ends the worker and the dialog. While a
    // pass runs the worker ends after it and the dialog stays open.
    void OnBnClickedClose();
    // IDCANCEL from the keyboard (Escape): as the dialog manager does, only
    // while the Close button is enabled.
    void OnCancelCommand();
    // WM_CLOSE (the window manager's close): ends the worker, then the dialog
    // while the Close button is enabled; never cuts a pass short.
    void OnClose();
    LRESULT OnStatusChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnStateChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnProgressChanged(WPARAM wParam, LPARAM lParam);
    // WM_SETCURSOR: true (handled, wait cursor kept) while a pass is busy;
    // false: the view's default cursor applies.
    bool OnSetCursor();

    // Told every report of each pass on the worker thread, after the dialog
    // has posted its message (the program's sleep guard hangs on the start
    // and the end). Null: nobody. Set while no pass runs.
    void SetPassObserver(IUpdatePassObserver* observer) { m_passObserver = observer; }
    // What each pass does beyond the update (--recover). Set while no pass runs.
    void SetPassOptions(const UpdatePassOptions& options) { m_passOptions = options; }

    // Routes one posted user message to its handler; false for any other message.
    bool HandlePostedMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // IDeviceUpdateCB, worker thread: posts WM_UPDATE_PROGRESS(state, value).
    void OnUpdateProgress(int32_t stage, int32_t state, int32_t value) override;

    // The worker's routine; `dialog` is the dialog that started it. Returns 0.
    static uint32_t UpdateThreadProc(CRUpdate2Dlg* dialog);

    // --- read-only views for front ends and tests (UI thread) ---
    const CString& GetStatusText() const { return m_strStatus; }
    bool IsBusy() const { return m_busy; }
    bool IsUpdateEnabled() const { return m_updateEnabled; }
    bool IsCloseEnabled() const { return m_closeEnabled; }
    bool HasWorker() const { return m_pWorker != nullptr; }
    // The current device; safe to read while no pass runs (after state 2 or 3).
    std::shared_ptr<CDevice> GetCurrentDevice() const { return m_device; }
    // What the last save of the device log (state 3) did; empty when none ran.
    const std::optional<SaveLogResult>& GetLastLogSave() const { return m_lastLogSave; }

private:
    // --- the update pass (UpdateDialogWorker.cpp), worker thread ---
    class PassEvents;
    void RunUpdatePass();
    void SetStatusText(CString text);
    void PostFinalState(WPARAM state);
    void Post(UINT message, WPARAM wParam, LPARAM lParam);

    // Ends the worker unless a pass runs (then it ends after the pass).
    void StopWorker();
    void EnableButtons(bool update, bool close);

    IDialogMessagePort& m_port;
    IDialogControls& m_controls;

    // The icon (resource 128) belongs to the view: the Qt view embeds it.
    CDeviceList m_deviceList;
    std::shared_ptr<CDevice> m_device;
    bool m_updateEnabled = true;  // the Update button (IDOK) as last set
    bool m_closeEnabled = true;   // the Close button (IDCANCEL) as last set
    CString m_strStatus;
    std::unique_ptr<std::thread> m_pWorker;
    std::atomic<int32_t> m_stop{0};
    std::mutex m_lock;  // guards m_strPending
    CString m_strPending;
    bool m_busy = false;
    uint32_t m_passesSeen = 0;  // final states handled; tells a fresh press from a stale one

    IUpdatePassObserver* m_passObserver = nullptr;
    UpdatePassOptions m_passOptions;
    WorkerWakeup m_wakeup{m_stop};
    std::optional<SaveLogResult> m_lastLogSave;
};
