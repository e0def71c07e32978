// The update pass: one whole update attempt on the worker thread, and the
// worker's loop that runs one pass for each press of Update.
#include <utility>

#include "app/StatusTexts.h"
#include "app/UpdateDialog.h"
#include "device/ReleaseNumber.h"
#include "platform/Clock.h"
#include "transfer/UpdateImage.h"

namespace {

constexpr uint32_t kPauseBeforePassMs = 500;
constexpr uint32_t kPauseAfterDetectMs = 500;  // taken twice
constexpr uint32_t kPauseBeforeEndMs = 500;    // before "Update succeeded." and after an error text
constexpr uint32_t kPauseNoDeviceMs = 800;

}  // namespace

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
    if (!RunStages()) return;  // a stage failed: FailPass posted state 3
    platform::Sleep(kPauseBeforeEndMs);
    SetStatusText(status_text::kSucceeded);
    m_device->Close();
    PostFinalState(UPDATE_STATE_SUCCEEDED);
}

// Finds and opens the box and runs every stage. True when all succeeded;
// false after a failure has been reported and the final state posted.
bool CRUpdate2Dlg::RunStages() {
    m_deviceList.Enumerate();
    if (m_deviceList.GetCount() > 0) {
        m_device = m_deviceList.GetAt(0);
        // A box that cannot be opened stays the current device (not closed):
        // its log, with the reason, is saved with state 3.
        if (m_device->Open() >= 0) {
            SetStatusText(status_text::kDeviceDetected);
            platform::Sleep(kPauseAfterDetectMs);
            platform::Sleep(kPauseAfterDetectMs);

            // Each image is emptied before its own lookup, so a missing one
            // never hands on the bytes of the stage before.
            UpdateImage image{};
            UpdateImage loader{};
            image = LoadUpdateImage(IDR_R4B_FIRMWARE);
            loader = LoadUpdateImage(IDR_R4B_LOADER);
            SetStatusText(status_text::kUpdatingMcu);
            if (!m_device->UpdateMcu(image, loader, this)) return FailPass(status_text::kErrorMcu);

            image = UpdateImage{};
            image = LoadUpdateImage(IDR_R4B_FPGA);
            SetStatusText(status_text::kUpdatingFpga);
            if (!m_device->UpdateFpga(image, this)) return FailPass(status_text::kErrorFpga);

            image = UpdateImage{};
            image = LoadUpdateImage(IDR_R4B_SPIROM);
            SetStatusText(status_text::kUpdatingSpiRom);
            if (!m_device->UpdateSpiRom(image, this)) return FailPass(status_text::kErrorSpiRom);

            SetStatusText(status_text::kWritingReleaseNo);
            if (!WriteReleaseStep()) return FailPass(status_text::kErrorReleaseNo);
            return true;
        }
    }
    // No usable box; m_device is left as it was (or holds the box that
    // failed to open).
    SetStatusText(status_text::kDeviceNotDetected);
    platform::Sleep(kPauseNoDeviceMs);
    PostFinalState(UPDATE_STATE_FAILED);
    return false;
}

bool CRUpdate2Dlg::FailPass(const wchar_t* text) {
    SetStatusText(text);
    platform::Sleep(kPauseBeforeEndMs);
    m_device->Close();
    PostFinalState(UPDATE_STATE_FAILED);
    return false;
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
        m_strPending = text;
    }
    m_port.OnStatusTextHandedOver(text);
    Post(WM_UPDATE_STATUS, 0, 0);
}

bool CRUpdate2Dlg::WriteReleaseStep() {
    if (!m_device->WriteReleaseNo()) return false;
    SetStatusText(platform::Format(status_text::kReleaseFormat, kReleaseMajor, kReleaseMinor, kReleasePatch));
    return true;
}
