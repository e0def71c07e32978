// UpdateDialogWindow: the update dialog as a native Win32 dialog - template
// 102 from the program's resources (res/windows/Dialog.rc), icon 128, and the
// mapping of the dialog manager's messages onto the handlers of CRUpdate2Dlg,
// which holds all state and logic. Thin on purpose, like the Qt view.
//
// The worker's three user messages arrive with PostMessageW and are handled
// by the dialog procedure on the UI thread, in the order posted.
#pragma once

#include <memory>

#include "app/dialog/IDialogControls.h"
#include "app/dialog/IDialogMessagePort.h"
#include "app/dialog/UpdateDialog.h"
#include "app/dialog/windows/DialogAccessibility.h"
#include "platform/windows/WindowsApi.h"

class UpdateDialogWindow final : public IDialogMessagePort, public IDialogControls {
public:
    // `instance`: the module that holds template 102 and icon 128.
    explicit UpdateDialogWindow(HINSTANCE instance);
    // Ends the worker first: it may still post until it has ended.
    ~UpdateDialogWindow();
    UpdateDialogWindow(const UpdateDialogWindow&) = delete;
    UpdateDialogWindow& operator=(const UpdateDialogWindow&) = delete;

    // Told every report of each pass, on the worker thread (see
    // CRUpdate2Dlg::SetPassObserver). Not owned; set before DoModal.
    void SetPassObserver(IUpdatePassObserver* observer) { m_passObserver = observer; }
    // What each pass does beyond the update (CRUpdate2Dlg::SetPassOptions); set before DoModal.
    void SetPassOptions(const UpdatePassOptions& options) { m_passOptions = options; }

    // Runs the dialog modally; IDCANCEL when it ended through Close, -1 when
    // the window could not be created.
    INT_PTR DoModal();

    // IDialogMessagePort: any thread.
    void PostDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // IDialogControls: the UI thread.
    void SetTitle(const CString& title) override;
    void SetStatusText(const CString& text) override;
    void SetProgressRange(int32_t lower, int32_t upper) override;
    void SetProgressPos(int32_t position) override;
    void EnableUpdate(bool enable) override;
    void EnableClose(bool enable) override;
    void ShowWaitCursor(bool wait) override;
    void EndDialog(int result) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // One message of the dialog; false: the dialog manager's default processing.
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnInitDialog();
    void OnCommand(int id, int code);
    // Draws the icon in the middle of the client area while minimised.
    bool OnPaint();
    void EnableButton(int id, bool enable);
    // How many pixels of the bar `position` fills in the current range.
    int32_t FilledPixels(int32_t position) const;

    DialogAccessibility m_accessibility;  // the controls' names and the status line's live region
    HINSTANCE m_instance;
    HICON m_hIcon;
    HWND m_window = nullptr;
    HCURSOR m_cursorBeforeWait = nullptr;
    int32_t m_progressLower = 0;
    int32_t m_progressUpper = 0;
    int32_t m_progressShown = -1;  // filled pixels at the last position sent; -1: none in this range
    IUpdatePassObserver* m_passObserver = nullptr;
    UpdatePassOptions m_passOptions;
    std::unique_ptr<CRUpdate2Dlg> m_logic;
};
