#include "app/dialog/windows/UpdateDialogWindow.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <commctrl.h>

#include "res/windows/DialogResources.h"

static_assert(IDD_RUPDATE2_DIALOG == 102 && IDR_MAINFRAME == 128, "the resource script's ids");
static_assert(IDC_STATUS_TEXT == 1000 && IDC_PROGRESS == 1001, "the resource script's control ids");

UpdateDialogWindow::UpdateDialogWindow(HINSTANCE instance)
    : m_instance(instance),
      // Shared: the system owns the icon, so nobody destroys it.
      m_hIcon(static_cast<HICON>(
          LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED))) {}

UpdateDialogWindow::~UpdateDialogWindow() { m_logic.reset(); }

INT_PTR UpdateDialogWindow::DoModal() {
    // The progress bar's window class comes from the common controls.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const INT_PTR result = DialogBoxParamW(m_instance, MAKEINTRESOURCEW(IDD_RUPDATE2_DIALOG), nullptr, DialogProc,
                                           reinterpret_cast<LPARAM>(this));
    // The dialog ends only through Close, after the worker has ended.
    m_logic.reset();
    m_window = nullptr;
    return result;
}

INT_PTR CALLBACK UpdateDialogWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<UpdateDialogWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<UpdateDialogWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->m_window = window;
        self->OnInitDialog();
        return TRUE;  // the first tab stop (Close) gets the focus
    }
    if (self == nullptr) return FALSE;
    LRESULT result = 0;
    if (!self->OnMessage(message, wParam, lParam, result)) return FALSE;
    // Messages whose result the dialog procedure returns itself.
    if (message == WM_QUERYDRAGICON) return static_cast<INT_PTR>(result);
    SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
}

void UpdateDialogWindow::OnInitDialog() {
    // Control 1000 shows "Push the Update button." from the template.
    // Without the annotation service the dialog is the same, only less
    // talkative to a screen reader.
    (void)m_accessibility.Annotate(GetDlgItem(m_window, IDC_STATUS_TEXT), GetDlgItem(m_window, IDC_PROGRESS));
    SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    // The worker is created now, suspended until the first Update: every
    // message it posts finds the window.
    m_logic = std::make_unique<CRUpdate2Dlg>(*this, *this);
    m_logic->SetPassObserver(m_passObserver);
    m_logic->SetPassOptions(m_passOptions);
    m_logic->OnInitDialog();  // the title, the status text, the empty bar
}

bool UpdateDialogWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
        case WM_PAINT:
            return OnPaint();
        case WM_QUERYDRAGICON:
            result = reinterpret_cast<LRESULT>(m_hIcon);
            return true;
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) return false;
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return true;
        case WM_CLOSE:
            // Never cuts a pass short: the logic ends the dialog only while
            // Close is enabled.
            m_logic->OnClose();
            return true;
        case WM_DESTROY:
            m_accessibility.Clear();  // the controls still exist
            return false;
        case WM_SETCURSOR:
            // Also asked by the child controls before their own cursor.
            if (!m_logic->OnSetCursor()) return false;
            result = TRUE;
            return true;
        case WM_UPDATE_STATUS:
        case WM_UPDATE_STATE:
        case WM_UPDATE_PROGRESS:
            m_logic->HandlePostedMessage(message, wParam, lParam);
            result = 0;
            return true;
        default:
            return false;
    }
}

void UpdateDialogWindow::OnCommand(int id, int) {
    if (id == IDOK) {
        // The dialog manager sends IDOK for Enter even while Update is
        // disabled; a press after a successful update must not start another.
        if (m_logic->IsUpdateEnabled()) m_logic->OnBnClickedUpdate();
    } else if (id == IDCANCEL) {
        // The Close button, Escape, or WM_CLOSE's default processing: all
        // arrive as IDCANCEL and count only while Close is enabled (a click
        // on the button can come only then).
        m_logic->OnCancelCommand();
    }
}

bool UpdateDialogWindow::OnPaint() {
    if (!IsIconic(m_window)) return false;  // the dialog manager paints the controls
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_window, &paint);
    SendMessageW(m_window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(m_window, &client);
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_window, &paint);
    return true;
}

void UpdateDialogWindow::PostDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Posted, never sent: the worker never waits for the UI thread.
    PostMessageW(m_window, message, wParam, lParam);
}

void UpdateDialogWindow::SetTitle(const CString& title) { SetWindowTextW(m_window, title.c_str()); }

void UpdateDialogWindow::SetStatusText(const CString& text) {
    SetDlgItemTextW(m_window, IDC_STATUS_TEXT, text.c_str());
    m_accessibility.StatusChanged();  // a reader speaks each text, a repeated one too
}

void UpdateDialogWindow::SetProgressRange(int32_t lower, int32_t upper) {
    // Byte counts exceed 65,535: the 32-bit range message.
    SendDlgItemMessageW(m_window, IDC_PROGRESS, PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
    m_progressLower = lower;
    m_progressUpper = upper;
    m_progressShown = -1;
}

void UpdateDialogWindow::SetProgressPos(int32_t position) {
    // A stage reports every packet (some 26,000 for the FPGA image), and the
    // control redraws itself on every new position: only a position that
    // moves the bar by a pixel, or ends it, is worth a redraw. The bar shows
    // the same; the UI thread keeps up with the worker.
    const int32_t shown = FilledPixels(position);
    if (shown == m_progressShown && position != m_progressUpper) return;
    m_progressShown = shown;
    SendDlgItemMessageW(m_window, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

int32_t UpdateDialogWindow::FilledPixels(int32_t position) const {
    if (m_progressUpper <= m_progressLower) return 0;
    RECT bar;
    GetClientRect(GetDlgItem(m_window, IDC_PROGRESS), &bar);
    const int64_t span = static_cast<int64_t>(m_progressUpper) - m_progressLower;
    const int64_t done = std::clamp<int64_t>(static_cast<int64_t>(position) - m_progressLower, 0, span);
    return static_cast<int32_t>(done * (bar.right - bar.left) / span);
}

void UpdateDialogWindow::EnableButton(int id, bool enable) {
    HWND button = GetDlgItem(m_window, id);
    // A disabled control keeps no keyboard focus: hand it on first, so that
    // the keyboard still reaches the dialog.
    if (!enable && GetFocus() == button) SendMessageW(m_window, WM_NEXTDLGCTL, 0, FALSE);
    EnableWindow(button, enable ? TRUE : FALSE);
    HWND focus = GetFocus();
    if (enable && GetActiveWindow() == m_window && (focus == nullptr || !IsWindowEnabled(focus)))
        SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
}

void UpdateDialogWindow::EnableUpdate(bool enable) { EnableButton(IDOK, enable); }

void UpdateDialogWindow::EnableClose(bool enable) { EnableButton(IDCANCEL, enable); }

void UpdateDialogWindow::ShowWaitCursor(bool wait) {
    // Kept by OnSetCursor on every WM_SETCURSOR while a pass runs.
    if (wait) {
        HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        if (m_cursorBeforeWait == nullptr) m_cursorBeforeWait = previous;
    } else {
        SetCursor(m_cursorBeforeWait != nullptr ? m_cursorBeforeWait : LoadCursorW(nullptr, IDC_ARROW));
        m_cursorBeforeWait = nullptr;
    }
}

void UpdateDialogWindow::EndDialog(int result) { ::EndDialog(m_window, result); }
