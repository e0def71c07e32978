#include "app/dialog/qt/UpdateDialogView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "app/dialog/qt/DialogUnits.h"

// The icon lives in a static library: its resources must be registered by name
// (Q_INIT_RESOURCE declares a global function, so not in a namespace).
static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace {

// One posted user message of the worker (WM_UPDATE_STATUS/STATE/PROGRESS).
class DialogMessageEvent final : public QEvent {
public:
    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    DialogMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(EventType()), m_message(message), m_wParam(wParam), m_lParam(lParam) {}
    UINT m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

// Marks the status label for the accessibility factory below.
constexpr const char* kLiveStatusProperty = "zemkLiveStatus";

// The status label as screen readers see it: a status bar named "Status"
// whose description and value are the current status text. Qt 6.4 knows no
// live region (no such state, no announcement event) and a reader does not
// speak a changed name of an unfocused label; a status bar is the role that
// readers look at for changing status text, and each change is sent as an
// event (SetStatusText).
class LiveStatusAccessible final : public QAccessibleWidget {
public:
    explicit LiveStatusAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const QLabel*>(widget());
        switch (t) {
            case QAccessible::Name:
                return label->accessibleName();
            case QAccessible::Description:
            case QAccessible::Value:
                return label->text();
            default:
                return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface* LiveStatusFactory(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    if (label == nullptr || !label->property(kLiveStatusProperty).toBool()) return nullptr;
    return new LiveStatusAccessible(label);
}

// Dialog template 102, in dialog units.
constexpr int kDialogWidth = 179;
constexpr int kDialogHeight = 58;

}  // namespace

UpdateDialogView::UpdateDialogView(CRUpdate2Dlg::WorkerStarter starter)
    // No close box: the template has no system menu. The window manager may
    // still offer a close; it arrives as closeEvent (WM_CLOSE).
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    InitResources();
    // Before any control exists: Qt asks the factories once per object.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(LiveStatusFactory);
        return true;
    }();
    (void)factoryInstalled;
    BuildControls();
    setWindowIcon(QIcon(QStringLiteral(":/zemk/icon.png")));  // icon 128
    // Not on Linux: the Windows view paints the icon into the client area
    // while minimised (WM_PAINT with IsIconic) and returns it as the drag
    // icon (WM_QUERYDRAGICON); the window manager does both here.
    m_logic = std::make_unique<CRUpdate2Dlg>(*this, *this, std::move(starter));
    m_logic->OnInitDialog();
}

UpdateDialogView::~UpdateDialogView() { m_logic.reset(); }

void UpdateDialogView::BuildControls() {
    const DialogUnits units(font());
    setFixedSize(units.X(kDialogWidth), units.Y(kDialogHeight));

    // Template order is tab order: Close first, then Update.
    m_closeButton = new QPushButton(tr("Close"), this);
    m_closeButton->setGeometry(units.Rect(123, 40, 50, 14));
    m_updateButton = new QPushButton(tr("Update"), this);
    m_updateButton->setGeometry(units.Rect(69, 40, 50, 14));
    m_statusLabel = new QLabel(this);
    m_statusLabel->setGeometry(units.Rect(7, 3, 166, 13));
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_statusLabel->setProperty(kLiveStatusProperty, true);
    m_statusLabel->setAccessibleName(tr("Status"));
    m_progressBar = new QProgressBar(this);
    m_progressBar->setGeometry(units.Rect(7, 18, 166, 14));
    m_progressBar->setTextVisible(false);                     // a smooth bar without text
    m_progressBar->setAccessibleName(tr("Update progress"));  // its value interface tells the position

    // Both are default push buttons: Enter activates the one with the focus,
    // as in a Windows dialog.
    for (QPushButton* button : {m_closeButton, m_updateButton}) {
        button->setAutoDefault(true);
        button->setFocusPolicy(Qt::StrongFocus);
    }
    setTabOrder(m_closeButton, m_updateButton);
    m_closeButton->setFocus();  // the first tab stop

    connect(m_updateButton, &QPushButton::clicked, this, [this] { m_logic->OnBnClickedUpdate(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { m_logic->OnBnClickedClose(); });
}

void UpdateDialogView::PostDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    QCoreApplication::postEvent(this, new DialogMessageEvent(message, wParam, lParam));
}

bool UpdateDialogView::event(QEvent* event) {
    if (event->type() == DialogMessageEvent::EventType()) {
        const auto* posted = static_cast<DialogMessageEvent*>(event);
        m_logic->HandlePostedMessage(posted->m_message, posted->m_wParam, posted->m_lParam);
        return true;
    }
    return QDialog::event(event);
}

void UpdateDialogView::closeEvent(QCloseEvent* event) {
    event->ignore();  // the logic decides; EndDialog closes
    m_logic->OnClose();
}

void UpdateDialogView::reject() { m_logic->OnCancelCommand(); }

void UpdateDialogView::SetTitle(const CString& title) { setWindowTitle(QString::fromStdWString(title)); }

void UpdateDialogView::SetStatusText(const CString& text) {
    const QString shown = QString::fromStdWString(text);
    m_statusLabel->setText(shown);
    // Each status text goes to the screen reader as it is shown, a repeated
    // one too (a retry that fails the same way): the label's text is its
    // accessible description and value (LiveStatusAccessible).
    QAccessibleEvent described(m_statusLabel, QAccessible::DescriptionChanged);
    TellScreenReader(&described);
    QAccessibleValueChangeEvent value(m_statusLabel, shown);
    TellScreenReader(&value);
}

void UpdateDialogView::TellScreenReader(QAccessibleEvent* event) {
    if (m_accessibleEventSink) {
        m_accessibleEventSink(event);
    } else {
        QAccessible::updateAccessibility(event);
    }
}

void UpdateDialogView::SetProgressRange(int32_t lower, int32_t upper) {
    // QProgressBar shows a busy animation for 0 to 0; the dialog's bar is
    // simply empty then.
    m_emptyRange = upper <= lower;
    if (m_emptyRange) {
        m_progressBar->setRange(0, 1);
        m_progressBar->setValue(0);
    } else {
        m_progressBar->setRange(lower, upper);
    }
}

void UpdateDialogView::SetProgressPos(int32_t position) {
    // Out-of-range positions are clamped, as the Windows control does
    // (QProgressBar would ignore them).
    if (m_emptyRange) {
        m_progressBar->setValue(0);
        return;
    }
    m_progressBar->setValue(std::clamp(position, m_progressBar->minimum(), m_progressBar->maximum()));
}

void UpdateDialogView::EnableUpdate(bool enable) { m_updateButton->setEnabled(enable); }

void UpdateDialogView::EnableClose(bool enable) { m_closeButton->setEnabled(enable); }

void UpdateDialogView::ShowWaitCursor(bool wait) {
    // Qt keeps a widget's cursor, so the wait cursor stays without the
    // Windows view's restore on every WM_SETCURSOR.
    if (wait) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

void UpdateDialogView::EndDialog(int result) { done(result == IDOK ? QDialog::Accepted : QDialog::Rejected); }
