// The Qt view of the update dialog under the offscreen platform. The view's
// messages are driven directly where that suffices; whole passes run on the
// virtual clock, with the test's main thread handling Qt's posted events
// between short virtual sleeps, so nothing depends on real timing.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "app/dialog/qt/DialogUnits.h"
#include "app/dialog/qt/UpdateDialogView.h"
#include "app/pass/StatusTexts.h"
#include "app/pass/tests/TestSupport.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

using namespace status_text;

namespace {

// The log a failed pass writes into the test's working directory; the succeeded-pass test checks
// that it is absent, and the failed-pass tests read it.
constexpr const char* kLogFile = "ZEMKRUpdate-SIM0001.log";

class UpdateDialogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The view is built after the clock, bus and directory members exist, so the dialog's
        // worker runs on the virtual clock against the simulated bus.
        view = std::make_unique<UpdateDialogView>();
        view->show();
    }
    // Resetting the view first ends the worker, which may still post or use the clock and bus,
    // while those members are still alive.
    void TearDown() override { view.reset(); }

    // Handles Qt's events, letting virtual time pass in 10 ms steps while the
    // worker is busy, until `done` holds. Fails after 10 virtual minutes.
    void PumpUntil(const std::function<bool()>& done) {
        // 600000 ms is the 10 virtual minutes of the limit.
        const uint64_t limit = clock->ElapsedMs() + 600000;
        for (;;) {
            // Delivers the worker's posted dialog messages first, then lets Qt handle the
            // remaining events, such as input and repaints.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (done()) return;
            // A fatal failure here returns only from PumpUntil; the calling test then goes on with
            // its later checks.
            ASSERT_LT(clock->ElapsedMs(), limit) << "the pass never got there";
            // Each sleep advances the virtual clock by 10 ms, which lets the worker's 500 ms pause
            // and its other clock waits move on.
            platform::Sleep(10);
        }
    }
    void Post(UINT message, WPARAM wParam, LPARAM lParam) {
        view->PostDialogMessage(message, wParam, lParam);
        // Delivering at once means the next check sees the message already handled by the logic.
        QCoreApplication::sendPostedEvents();
    }
    QString Status() const { return view->StatusLabel()->text(); }
    bool BarLooksEmpty() const {
        const QProgressBar* bar = view->ProgressBar();
        // A range of 0 to 0 would make Qt show a busy animation.
        return bar->maximum() > bar->minimum() && bar->value() == bar->minimum();
    }
    void RunPassToTheEnd() {
        QTest::mouseClick(view->UpdateButton(), Qt::LeftButton);
        // Waiting for busy first keeps the second wait from returning before the pass has even
        // started. The busy state only comes after the pause and the handled BUSY post.
        PumpUntil([this] { return view->Logic().IsBusy(); });
        PumpUntil([this] { return !view->Logic().IsBusy(); });
    }
    sim::SimBox& AddBox() {
        sim::BoxConfig config;
        config.mainVersion = 5009;
        return bus->AddBox(config);
    }

    platform::ScopedVirtualClock clock;
    sim::ScopedSimBus bus;
    ScopedWorkingDirectory directory;
    TestImages images;
    std::unique_ptr<UpdateDialogView> view;
};

}  // namespace

// Checks what OnInitDialog and BuildControls set up: the title, the first status text, an empty
// bar, the focus on Close and window flags without a close box.
TEST_F(UpdateDialogViewTest, StartState) {
    EXPECT_EQ(view->windowTitle(), QStringLiteral("ZEMK R4 B Update 1.0.1"));
    EXPECT_EQ(Status(), QStringLiteral("Push the Update button."));
    EXPECT_TRUE(BarLooksEmpty());
    EXPECT_FALSE(view->ProgressBar()->isTextVisible());
    EXPECT_TRUE(view->UpdateButton()->isEnabled());
    EXPECT_TRUE(view->CloseButton()->isEnabled());
    EXPECT_EQ(view->UpdateButton()->text(), QStringLiteral("Update"));
    EXPECT_EQ(view->CloseButton()->text(), QStringLiteral("Close"));
    EXPECT_EQ(view->focusWidget(), view->CloseButton()) << "Close is the first tab stop";
    EXPECT_EQ(view->CloseButton()->nextInFocusChain(), view->UpdateButton());
    EXPECT_NE(view->cursor().shape(), Qt::WaitCursor);
    EXPECT_FALSE(view->windowIcon().isNull());
    const Qt::WindowFlags flags = view->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint)) << "no close box";
}

TEST(DialogUnitsTest, ConvertsAsWindowsDoes) {
    // Base units 6 x 13 (an 8-point dialog font at 96 dpi): 179 x 58 units.
    const DialogUnits units(6, 13);
    EXPECT_EQ(units.X(179), 269);  // 179 * 6 / 4 = 268.5, rounded
    EXPECT_EQ(units.Y(58), 94);    // 58 * 13 / 8 = 94.25
    // 123 * 6 = 738 gives (738 + 2) / 4 = 185. 40 * 13 = 520 gives (520 + 4) / 8 = 65. 50 gives 75
    // and 14 gives 186 / 8 = 23.
    EXPECT_EQ(units.Rect(123, 40, 50, 14), QRect(185, 65, 75, 23));
}

TEST_F(UpdateDialogViewTest, ControlsSitWhereTheTemplatePutsThem) {
    // Uses the view's own font, so the expected pixels follow whatever font the offscreen platform
    // provides.
    const DialogUnits units(view->font());
    ASSERT_GT(units.AverageCharWidth(), 0);
    EXPECT_EQ(view->size(), QSize(units.X(179), units.Y(58)));
    EXPECT_EQ(view->minimumSize(), view->maximumSize()) << "fixed size";
    EXPECT_EQ(view->CloseButton()->geometry(), units.Rect(123, 40, 50, 14));
    EXPECT_EQ(view->UpdateButton()->geometry(), units.Rect(69, 40, 50, 14));
    EXPECT_EQ(view->StatusLabel()->geometry(), units.Rect(7, 3, 166, 13));
    EXPECT_EQ(view->ProgressBar()->geometry(), units.Rect(7, 18, 166, 14));
}

TEST_F(UpdateDialogViewTest, BusyDisablesBothButtonsAndShowsTheWaitCursor) {
    // Posted without a worker: the logic alone turns the busy state into disabled buttons and the
    // wait cursor.
    Post(WM_UPDATE_STATE, UPDATE_STATE_BUSY, 0);
    EXPECT_FALSE(view->UpdateButton()->isEnabled());
    EXPECT_FALSE(view->CloseButton()->isEnabled());
    EXPECT_EQ(view->cursor().shape(), Qt::WaitCursor);
}

// Records each pass's start (true) and end (false), as the sleep guard sees them.
class PassSpan final : public IUpdatePassObserver {
public:
    // Only start and end are recorded; every other report goes to the interface's own
    // implementation.
    void OnPassStarted() override { Record(true); }
    void OnPassEnded() override { Record(false); }
    std::vector<bool> Told() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_told;
    }

private:
    void Record(bool started) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_told.push_back(started);
    }
    // The worker thread appends while the test thread reads, so both sides lock.
    std::mutex m_lock;  // the worker tells, the test reads
    std::vector<bool> m_told;
};

TEST_F(UpdateDialogViewTest, ThePassObserverSpansEachPassOnce) {
    PassSpan span;
    view->SetPassObserver(&span);
    // With this fault the first pass fails and the second succeeds, as the state comments below
    // expect.
    AddBox().AddFault(sim::Fault{.code = 105, .stat = 0, .occurrence = 1, .kind = sim::FaultKind::NoAnswer});
    RunPassToTheEnd();            // fails: state 3
    // Setting the cursor between passes must add no report to the observer.
    view->Logic().OnSetCursor();  // the idle cursor tells nothing
    RunPassToTheEnd();            // succeeds: state 2
    // Each pass tells its start and then its end exactly once, with no repeat and no overlap.
    EXPECT_EQ(span.Told(), (std::vector<bool>{true, false, true, false}));
}

TEST_F(UpdateDialogViewTest, SucceededKeepsUpdateDisabledAndWritesNoLog) {
    AddBox();
    RunPassToTheEnd();
    EXPECT_EQ(Status(), QStringLiteral("Update succeeded."));
    EXPECT_FALSE(view->UpdateButton()->isEnabled());
    EXPECT_TRUE(view->CloseButton()->isEnabled());
    EXPECT_NE(view->cursor().shape(), Qt::WaitCursor);
    // A succeeded pass creates no log file at all.
    EXPECT_FALSE(directory.Exists(kLogFile));
}

TEST_F(UpdateDialogViewTest, FailedEnablesBothButtonsAndAppendsTheLog) {
    AddBox().AddFault(sim::Fault{.code = 105, .stat = 0, .occurrence = 1, .kind = sim::FaultKind::NoAnswer});
    RunPassToTheEnd();
    EXPECT_EQ(Status(), QStringLiteral("Error: Updating FPGA."));
    EXPECT_TRUE(view->UpdateButton()->isEnabled());
    EXPECT_TRUE(view->CloseButton()->isEnabled());
    EXPECT_NE(view->cursor().shape(), Qt::WaitCursor);
    // The failed pass appends its log, and the check looks for this marker in the text.
    EXPECT_NE(directory.Read(kLogFile).find("FLW2"), std::string::npos);
}

TEST_F(UpdateDialogViewTest, NoBoxAfterAFailedPassSavesTheEarlierDevicesEmptyLog) {
    // The box leaves the bus for good in the uCOM stage.
    AddBox().AddFault(sim::Fault{.code = 14, .occurrence = 1, .kind = sim::FaultKind::Unplug});
    RunPassToTheEnd();
    EXPECT_EQ(Status(), QStringLiteral("Error: Updating uCOM."));
    const std::string first = directory.Read(kLogFile);
    // A non-empty first log makes the later equality show that nothing was written, rather than
    // comparing two empty files.
    ASSERT_FALSE(first.empty());
    // No box is left on the bus, so this pass finds none and keeps the earlier device, whose log
    // file is opened but gets no new text.
    RunPassToTheEnd();
    EXPECT_EQ(Status(), QStringLiteral("Device not detected."));
    ASSERT_TRUE(view->Logic().GetLastLogSave().has_value());
    EXPECT_TRUE(view->Logic().GetLastLogSave()->opened) << "the file is opened";
    EXPECT_EQ(directory.Read(kLogFile), first) << "and nothing is written";
}

TEST_F(UpdateDialogViewTest, ProgressTakesTotalsAbove65535AndTheEndedStateNeverMovesIt) {
    // Word 0 sets the range from 0 to the total in lParam; 1488012 checks that totals above 65535
    // are kept whole.
    Post(WM_UPDATE_PROGRESS, 0, 1488012);
    EXPECT_EQ(view->ProgressBar()->minimum(), 0);
    EXPECT_EQ(view->ProgressBar()->maximum(), 1488012);
    EXPECT_EQ(view->ProgressBar()->value(), 0);
    Post(WM_UPDATE_PROGRESS, 1, 1000000);
    EXPECT_EQ(view->ProgressBar()->value(), 1000000);
    // Word 2, the ended state, leaves the position where word 1 put it.
    Post(WM_UPDATE_PROGRESS, 2, 0);
    EXPECT_EQ(view->ProgressBar()->value(), 1000000);
    // A total of 0 makes the range empty: the bar is set to 0 to 1 at 0, and a later position
    // still leaves it at 0.
    Post(WM_UPDATE_PROGRESS, 0, 0);  // an empty image: an empty bar, no busy animation
    EXPECT_TRUE(BarLooksEmpty());
    Post(WM_UPDATE_PROGRESS, 1, 0);
    EXPECT_TRUE(BarLooksEmpty());
}

// What a screen reader is told: the view's accessibility events for one
// object, with what the object's interface said at each. Recorded through the
// view's sink: the offscreen platform has no screen-reader bridge, and Qt
// drops every event (update handlers included) while none is active.
class AccessibleEvents {
public:
    AccessibleEvents(UpdateDialogView& view, QObject* object) : m_object(object) {
        // The sink replaces QAccessible::updateAccessibility for the view's own events; only
        // events for the given object are kept.
        view.SetAccessibleEventSink([this](QAccessibleEvent* event) { Record(event); });
    }
    std::vector<QString> Seen(QAccessible::Event type) const {
        std::vector<QString> seen;
        for (const auto& [eventType, text] : m_events)
            if (eventType == type) seen.push_back(text);
        return seen;
    }

private:
    void Record(QAccessibleEvent* event) {
        if (event->object() != m_object) return;
        QAccessibleInterface* iface = event->accessibleInterface();
        // Stores the description at the moment of the event, which for the status label is its
        // current text (LiveStatusAccessible).
        m_events.emplace_back(event->type(), iface != nullptr ? iface->text(QAccessible::Description) : QString());
    }
    QObject* m_object;
    std::vector<std::pair<QAccessible::Event, QString>> m_events;
};

TEST_F(UpdateDialogViewTest, ScreenReadersSeeNamedControlsTheStatusAndTheProgress) {
    // The query goes through the installed factory, so the marked label gets the status bar
    // interface.
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(view->StatusLabel());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Status"));
    EXPECT_EQ(status->role(), QAccessible::StatusBar) << "the role readers watch for status text";
    EXPECT_EQ(status->text(QAccessible::Description), QStringLiteral("Push the Update button."));

    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(view->ProgressBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("Update progress"));
    QAccessibleValueInterface* value = bar->valueInterface();
    ASSERT_NE(value, nullptr);
    // The bar's value interface follows the range and position that the progress messages set.
    Post(WM_UPDATE_PROGRESS, 0, 1488012);
    EXPECT_EQ(value->maximumValue().toInt(), 1488012);
    EXPECT_EQ(value->currentValue().toInt(), 0);
    Post(WM_UPDATE_PROGRESS, 1, 700000);
    EXPECT_EQ(value->currentValue().toInt(), 700000);

    for (QPushButton* button : {view->UpdateButton(), view->CloseButton()}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        EXPECT_EQ(iface->text(QAccessible::Name), button->text());
    }
}

TEST_F(UpdateDialogViewTest, EachStatusTextOfAPassReachesTheScreenReaderAsItIsShown) {
    AccessibleEvents events(*view, view->StatusLabel());
    std::vector<QString> shown;
    AddBox().AddFault(sim::Fault{.code = 105, .stat = 0, .occurrence = 1, .kind = sim::FaultKind::NoAnswer});
    QTest::mouseClick(view->UpdateButton(), Qt::LeftButton);
    PumpUntil([&] {
        // The status is sampled once per pump, so a text that appears and is replaced between two
        // pumps is not sampled; every sampled text must have been told.
        if (shown.empty() || shown.back() != Status()) shown.push_back(Status());
        return !view->Logic().IsBusy() && Status() == QStringLiteral("Error: Updating FPGA.");
    });
    const std::vector<QString> told = events.Seen(QAccessible::DescriptionChanged);
    ASSERT_GE(told.size(), 2u) << "at least the detection and the failure";
    EXPECT_NE(std::find(told.begin(), told.end(), QStringLiteral("Device detected.")), told.end());
    EXPECT_EQ(told.back(), QStringLiteral("Error: Updating FPGA."));
    for (const QString& text : shown) {
        // The first text was set while the view was built, before the sink was installed, so it
        // went to updateAccessibility and was not recorded.
        if (text == QStringLiteral("Push the Update button.")) continue;
        EXPECT_NE(std::find(told.begin(), told.end(), text), told.end()) << text.toStdString() << " was never told";
    }
    // Each SetStatusText sends a description event and a value event, so both lists match text for
    // text.
    EXPECT_EQ(events.Seen(QAccessible::ValueChanged), told);

    // A retry that ends the same way is told again.
    const size_t before = events.Seen(QAccessible::DescriptionChanged).size();
    // SetStatusText does not compare with the text already shown, so repeating the last text still
    // sends an event.
    view->SetStatusText(L"Error: Updating FPGA.");
    EXPECT_EQ(events.Seen(QAccessible::DescriptionChanged).size(), before + 1);
}

TEST_F(UpdateDialogViewTest, ScreenReadersSeeTheButtonsDisabledWhileAPassRuns) {
    const auto disabled = [](QPushButton* button) {
        return QAccessible::queryAccessibleInterface(button)->state().disabled != 0;
    };
    EXPECT_FALSE(disabled(view->UpdateButton()));
    EXPECT_FALSE(disabled(view->CloseButton()));
    AddBox();
    QTest::mouseClick(view->UpdateButton(), Qt::LeftButton);
    PumpUntil([this] { return view->Logic().IsBusy(); });
    EXPECT_TRUE(disabled(view->UpdateButton()));
    EXPECT_TRUE(disabled(view->CloseButton()));
    PumpUntil([this] { return !view->Logic().IsBusy(); });
    // A succeeded pass keeps Update disabled, and only Close comes back.
    EXPECT_TRUE(disabled(view->UpdateButton())) << "a succeeded update is not repeated";
    EXPECT_FALSE(disabled(view->CloseButton()));
}

TEST_F(UpdateDialogViewTest, CloseBeforeAnyPassEndsTheDialog) {
    QTest::mouseClick(view->CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->result(), QDialog::Rejected);
    // The worker starts with the first Update, so none exists here.
    EXPECT_FALSE(view->Logic().HasWorker());
}

TEST_F(UpdateDialogViewTest, EnterActivatesTheFocusedButton) {
    // Both buttons are auto-default, so Enter clicks whichever one has the focus.
    QTest::keyClick(view->CloseButton(), Qt::Key_Return);
    EXPECT_FALSE(view->isVisible()) << "Enter on Close closes";
}

TEST_F(UpdateDialogViewTest, EnterOnUpdateStartsAPassAndNeverEndsTheDialog) {
    // No box is added, so the pass ends as not detected; accept() is empty, so the dialog stays
    // open.
    QTest::keyClick(view->UpdateButton(), Qt::Key_Return);
    PumpUntil([this] { return view->Logic().IsBusy(); });
    EXPECT_TRUE(view->isVisible());
    PumpUntil([this] { return !view->Logic().IsBusy(); });
    EXPECT_EQ(Status(), QStringLiteral("Device not detected."));
}

TEST_F(UpdateDialogViewTest, CloseAfterAPassEndsTheDialog) {
    RunPassToTheEnd();
    QTest::mouseClick(view->CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(view->Logic().HasWorker());
}

TEST_F(UpdateDialogViewTest, EscapeAndWindowCloseWhileBusyNeitherCutThePassNorCloseTheDialog) {
    AddBox();
    QTest::mouseClick(view->UpdateButton(), Qt::LeftButton);
    PumpUntil([this] { return view->Logic().IsBusy(); });

    // Escape calls reject, and the logic ignores the cancel while Close is disabled. close()
    // returns false because closeEvent ignores the event.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(view->close()) << "the window manager's close is refused while Close is disabled";
    EXPECT_TRUE(view->isVisible());

    PumpUntil([this] { return !view->Logic().IsBusy(); });
    EXPECT_EQ(Status(), QStringLiteral("Update succeeded.")) << "the pass ran to its end";
    EXPECT_TRUE(view->isVisible());

    // With Close enabled, Escape ends the dialog and the worker is gone.
    QTest::keyClick(view.get(), Qt::Key_Escape);  // Close is enabled now
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(view->Logic().HasWorker());
}

TEST_F(UpdateDialogViewTest, WindowCloseWhileIdleEndsTheDialog) {
    // close() reaches closeEvent, which leaves the decision to the logic; the result is Rejected.
    view->close();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->result(), QDialog::Rejected);
    EXPECT_FALSE(view->Logic().HasWorker());
}

int main(int argc, char** argv) {
    // The platform has to be chosen before QApplication is built. A platform already set in the
    // environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication takes the toolkit's own arguments out of argv before gtest parses the rest.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
