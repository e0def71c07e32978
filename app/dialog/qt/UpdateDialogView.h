// UpdateDialogView: the update dialog in Qt 6 Widgets - dialog template 102
// laid out in dialog units, the icon, and the mapping of Qt's events onto the
// handlers of CRUpdate2Dlg, which holds all state and logic. Thin on purpose.
//
// The worker's messages arrive as posted events, handled on the UI thread in
// the order posted, like the Windows view's posted messages.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "app/dialog/IDialogControls.h"
#include "app/dialog/IDialogMessagePort.h"
#include "app/dialog/UpdateDialog.h"

class QAccessibleEvent;
class QLabel;
class QProgressBar;
class QPushButton;

class UpdateDialogView final : public QDialog, public IDialogMessagePort, public IDialogControls {
public:
    // `starter`: the worker's thread starter (tests); empty: a std::thread.
    explicit UpdateDialogView(CRUpdate2Dlg::WorkerStarter starter = {});
    // Ends the worker first: it may still post until it has ended.
    ~UpdateDialogView() override;

    CRUpdate2Dlg& Logic() { return *m_logic; }

    // Told every report of each pass, on the worker thread (see
    // CRUpdate2Dlg::SetPassObserver): the program keeps the machine awake
    // from each pass's start to its end. Not owned; set before Update.
    void SetPassObserver(IUpdatePassObserver* observer) { m_logic->SetPassObserver(observer); }
    // What each pass does beyond the update (CRUpdate2Dlg::SetPassOptions).
    void SetPassOptions(const UpdatePassOptions& options) { m_logic->SetPassOptions(options); }
    QPushButton* UpdateButton() const { return m_updateButton; }
    QPushButton* CloseButton() const { return m_closeButton; }
    QLabel* StatusLabel() const { return m_statusLabel; }
    QProgressBar* ProgressBar() const { return m_progressBar; }

    // Where the view's own accessibility events go (each new status text);
    // empty: QAccessible::updateAccessibility, which hands them to the
    // platform's screen-reader bridge while one is active. Tests record them.
    using AccessibleEventSink = std::function<void(QAccessibleEvent*)>;
    void SetAccessibleEventSink(AccessibleEventSink sink) { m_accessibleEventSink = std::move(sink); }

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

    // Escape: the IDCANCEL command, which the dialog ignores while Close is disabled.
    void reject() override;
    // Update (IDOK) never ends the dialog.
    void accept() override {}

protected:
    bool event(QEvent* event) override;
    // The window manager's close: WM_CLOSE.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void TellScreenReader(QAccessibleEvent* event);

    QPushButton* m_closeButton = nullptr;
    QPushButton* m_updateButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    AccessibleEventSink m_accessibleEventSink;
    bool m_emptyRange = true;  // the range is 0 to 0: the bar stays empty
    std::unique_ptr<CRUpdate2Dlg> m_logic;
};
