// The dialog's logic without a toolkit: the start state, the state table,
// progress, the cursor, the worker's wake-ups and every way to close.
#include <gtest/gtest.h>

#include <system_error>
#include <thread>
#include <vector>

#include "app/dialog/tests/PassFixture.h"

// Tests of the dialog's logic, run on the fixture's virtual clock and simulated bus.
class DialogLogicTest : public PassFixture {
protected:
    // Blocks, handling each posted message as it arrives, until the dialog reports busy; this is
    // the point at which the worker's busy state has reached the dialog.
    void PumpUntilBusy() {
        view.PumpUntil(*dialog, [this] { return dialog->IsBusy(); });
    }
};

TEST_F(DialogLogicTest, StartState) {
    CreateDialog();
    EXPECT_EQ(view.title, L"ZEMK R4 B Update 1.0.1");
    EXPECT_EQ(view.status, L"Push the Update button.");
    // With no stage started, the bar's range is 0..0 and its position is 0.
    EXPECT_EQ(view.rangeLower, 0);
    EXPECT_EQ(view.rangeUpper, 0);
    EXPECT_EQ(view.position, 0);
    EXPECT_TRUE(dialog->IsUpdateEnabled());
    EXPECT_TRUE(dialog->IsCloseEnabled());
    EXPECT_FALSE(dialog->IsBusy());
    // The worker exists from OnInitDialog on, before any press.
    EXPECT_TRUE(dialog->HasWorker());
    EXPECT_TRUE(view.Posts().empty()) << "the worker waits for the first Update";
}

// One row gives the state passed to OnStateChanged and the expected Update and Close enablement,
// busy flag and wait cursor that follow from it.
struct StateRow {
    WPARAM state;
    bool update, close, busy, waitCursor;
};

class StateTableTest : public PassFixture, public ::testing::WithParamInterface<StateRow> {};

TEST_P(StateTableTest, ButtonsBusyAndCursorFollowTheState) {
    CreateDialog();
    // From the busy state, so that every change shows.
    dialog->OnStateChanged(UPDATE_STATE_BUSY, 0);
    // Because the test starts from busy, a row that expects the busy values shows that its state
    // changes nothing.
    dialog->OnStateChanged(GetParam().state, 0);
    EXPECT_EQ(view.updateEnabled, GetParam().update);
    EXPECT_EQ(view.closeEnabled, GetParam().close);
    EXPECT_EQ(dialog->IsBusy(), GetParam().busy);
    EXPECT_EQ(view.waitCursor, GetParam().waitCursor);
    // WM_SETCURSOR keeps the wait cursor exactly while busy.
    view.waitCursor = false;
    // The field is cleared first, so seeing it true again proves that OnSetCursor set the wait
    // cursor itself; its return value matches busy.
    EXPECT_EQ(dialog->OnSetCursor(), GetParam().busy);
    EXPECT_EQ(view.waitCursor, GetParam().busy);
    EXPECT_FALSE(dialog->GetLastLogSave().has_value()) << "no current device: nothing saved";
}

// States 0 and 4 are outside the three named states; from busy they leave the buttons disabled and
// the cursor waiting.
INSTANTIATE_TEST_SUITE_P(States, StateTableTest,
                         ::testing::Values(StateRow{UPDATE_STATE_BUSY, false, false, true, true},
                                           StateRow{UPDATE_STATE_SUCCEEDED, false, true, false, false},
                                           StateRow{UPDATE_STATE_FAILED, true, true, false, false},
                                           StateRow{0, false, false, true, true},  // others change nothing
                                           StateRow{4, false, false, true, true}),
                         [](const ::testing::TestParamInfo<StateRow>& row) {
                             // gtest needs a distinct alphanumeric name for each row, so an
                             // unknown state gets its number appended, as in "Unknown4".
                             switch (row.param.state) {
                                 case UPDATE_STATE_BUSY:
                                     return std::string("Busy");
                                 case UPDATE_STATE_SUCCEEDED:
                                     return std::string("Succeeded");
                                 case UPDATE_STATE_FAILED:
                                     return std::string("Failed");
                                 default:
                                     return "Unknown" + std::to_string(row.param.state);
                             }
                         });

TEST_F(DialogLogicTest, ProgressStartSetsTheWholeRangeRunningMovesEndedLeavesTheBar) {
    CreateDialog();
    view.calls.clear();
    // Progress code 0 starts a stage with lParam as its total: the range becomes 0..1488012 and
    // the position 0. Code 1 then moves the position to 744006.
    dialog->OnProgressChanged(0, 1488012);
    EXPECT_EQ(view.rangeLower, 0);
    EXPECT_EQ(view.rangeUpper, 1488012);
    EXPECT_EQ(view.position, 0);
    dialog->OnProgressChanged(1, 744006);
    EXPECT_EQ(view.position, 744006);
    // Code 2 must add no view call at all, which the size of the call log shows.
    const size_t callsBefore = view.calls.size();
    dialog->OnProgressChanged(2, 0);
    dialog->OnProgressChanged(2, 1);
    EXPECT_EQ(view.calls.size(), callsBefore) << "the ended state never moves the bar";
    dialog->OnProgressChanged(0, 65536);
    EXPECT_EQ(view.rangeUpper, 65536);
    EXPECT_EQ(view.position, 0) << "each stage starts at 0 with its own total";
}

TEST_F(DialogLogicTest, ShownTextsNeverGoBackToAnOlderText) {
    AddBox();
    CreateDialog();
    RunPass();
    // The status control shows the pending text of each message: texts may be
    // skipped or repeated, never reordered.
    const std::vector<CString> handed = Texts();
    size_t next = 0;
    for (const CString& shown : view.shownTexts) {
        // The start text is never handed over by the pass, so it is skipped.
        if (shown == L"Push the Update button.") continue;
        // The search starts at the previous match, not after it, so a repeat is allowed and an
        // older text is not: after matching handed[3], showing handed[3] again passes, while
        // handed[2] fails.
        const auto found = std::find(handed.begin() + static_cast<long>(next == 0 ? 0 : next - 1), handed.end(), shown);
        ASSERT_NE(found, handed.end()) << "shown out of order: " << platform::ToUtf8(shown);
        next = static_cast<size_t>(found - handed.begin()) + 1;
    }
    EXPECT_EQ(view.status, L"Update succeeded.");
}

// --- the worker's wake-ups ---

TEST_F(DialogLogicTest, UpdatePressedDuringThePauseOrAPassIsNotRemembered) {
    CreateDialog();
    // The first press wakes the worker, which waits 500 ms before the pass.
    PressUpdate();
    Idle(200);
    PressUpdate();  // during the 500 ms pause
    PumpUntilBusy();
    PressUpdate();  // during the pass (no box: 800 ms)
    view.PumpUntilFinalState(*dialog);
    // 10 s is long enough for any remembered press to have started a second pass, yet only one
    // busy and failed pair is posted.
    Idle(10000);
    view.PumpPending(*dialog);
    EXPECT_EQ(view.States(), (std::vector<WPARAM>{UPDATE_STATE_BUSY, UPDATE_STATE_FAILED}));

    RunPass();  // a press while it waits starts the next pass
    // The second pass adds its own busy and final state, so 4 in all.
    EXPECT_EQ(view.States().size(), 4u);
}

// The worker is held right after it has posted a pass's final state, before
// it is back at its wait for work.
class HeldAfterFinalState : public DialogLogicTest {
protected:
    // Blocks the worker inside its post of a final state until released is set; the hook runs
    // after the message is queued, so the test thread can handle it meanwhile.
    void SetUp() override {
        view.afterPost = [this](UINT message, WPARAM wParam, LPARAM) {
            // Once released is set, later posts pass straight through.
            if (message == WM_UPDATE_STATE && wParam != UPDATE_STATE_BUSY && !released.IsSet()) released.Wait();
        };
    }
    platform::Event released;
};

TEST_F(HeldAfterFinalState, UpdateAfterTheFinalStateWasHandledStartsTheNextPass) {
    CreateDialog();
    PressUpdate();
    // The worker is still blocked in the hook, not at its wait for work.
    view.PumpUntilFinalState(*dialog);  // the worker has not returned to its wait yet
    // Pressed after the final state was handled, this press is expected to start a second pass
    // once the worker gets back to its wait.
    PressUpdate();
    released.Set();
    view.PumpUntilFinalState(*dialog);
    // 1 and 3 are the busy and failed states, as the no-box run above shows; with no box each pass
    // fails.
    EXPECT_EQ(view.States(), (std::vector<WPARAM>{1, 3, 1, 3}));
}

TEST_F(HeldAfterFinalState, UpdateHandledBeforeTheFinalStateIsNotRemembered) {
    AddBox();
    CreateDialog();
    PressUpdate();
    // Returns with the succeeded state at the front of the queue, so the dialog still reports
    // busy.
    view.PumpUntilNextIs(*dialog, WM_UPDATE_STATE, UPDATE_STATE_SUCCEEDED);  // posted, not handled
    EXPECT_TRUE(dialog->IsBusy());
    PressUpdate();  // a click the UI took before it saw the pass end
    released.Set();
    view.PumpUntilFinalState(*dialog);
    // 10 s of idling and a drain show that the click taken while busy started no second pass.
    Idle(10000);
    view.PumpPending(*dialog);
    EXPECT_EQ(view.States(), (std::vector<WPARAM>{1, 2})) << "a successful update ran once";
}

TEST_F(DialogLogicTest, ButtonsStayEnabledForThe500MsBeforeThePass) {
    CreateDialog();
    PressUpdate();
    // At 499 ms nothing is posted and both buttons stay enabled.
    Idle(499);
    view.PumpPending(*dialog);
    EXPECT_TRUE(view.Posts().empty());
    EXPECT_TRUE(view.updateEnabled);
    EXPECT_TRUE(view.closeEnabled);
    // The 500th ms starts the pass; handling its busy state disables both buttons.
    Idle(1);
    PumpUntilBusy();
    EXPECT_FALSE(view.updateEnabled);
    EXPECT_FALSE(view.closeEnabled);
    // Lets the pass end before the fixture tears down the dialog.
    view.PumpUntilFinalState(*dialog);
}

TEST_F(DialogLogicTest, WorkerThreadThatCannotBeCreatedLeavesADialogWithoutWorker) {
    // The starter throws the error that std::thread throws when no thread can be created; the
    // dialog is then left without a worker.
    CreateDialog([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_FALSE(dialog->HasWorker());
    PressUpdate();
    Idle(5000);  // the virtual clock still advances: no participant was left behind
    view.PumpPending(*dialog);
    EXPECT_TRUE(view.Posts().empty());
    EXPECT_EQ(view.status, L"Push the Update button.") << "nothing is shown";
    // Close still ends a dialog that has no worker.
    dialog->OnBnClickedClose();
    EXPECT_EQ(view.endResult, IDCANCEL);
}

// --- closing ---

TEST_F(DialogLogicTest, CloseBeforeAnyPassEndsWorkerAndDialog) {
    CreateDialog();
    dialog->OnBnClickedClose();
    EXPECT_FALSE(dialog->HasWorker());
    EXPECT_EQ(view.endResult, IDCANCEL);
    // Closing before any press ends the worker without any post.
    EXPECT_TRUE(view.Posts().empty());
}

TEST_F(DialogLogicTest, CloseAfterAPassEndsWorkerAndDialog) {
    AddBox();
    CreateDialog();
    RunPass();
    dialog->OnBnClickedClose();
    EXPECT_FALSE(dialog->HasWorker());
    EXPECT_EQ(view.endResult, IDCANCEL);
}

TEST_F(DialogLogicTest, WindowCloseWhileIdleEndsTheDialog) {
    CreateDialog();
    // Closing the window while idle acts like the Close button.
    dialog->OnClose();
    EXPECT_FALSE(dialog->HasWorker());
    EXPECT_EQ(view.endResult, IDCANCEL);
}

TEST_F(DialogLogicTest, CloseDuringTheFirst500MsEndsTheWorkerWithoutAPass) {
    sim::SimBox& box = AddBox();
    CreateDialog();
    PressUpdate();
    Idle(200);
    // Closing within the 500 ms pause ends the worker before it posts anything.
    dialog->OnClose();
    EXPECT_FALSE(dialog->HasWorker());
    EXPECT_EQ(view.endResult, IDCANCEL) << "Close was still enabled";
    // Well past the pause, nothing was posted and the box received no report.
    Idle(5000);
    view.PumpPending(*dialog);
    EXPECT_TRUE(view.Posts().empty()) << "no pass started";
    EXPECT_TRUE(box.ReceivedReports().empty());
}

// Lets one test run both close paths through a pointer to a member handler; the name becomes the
// test's suffix.
struct CloseRequest {
    const char* name;
    void (CRUpdate2Dlg::*handler)();
};

class CloseDuringPassTest : public DialogLogicTest, public ::testing::WithParamInterface<CloseRequest> {};

TEST_P(CloseDuringPassTest, NeverCutsThePassShortNorBlocksAndTheDialogStaysOpen) {
    sim::SimBox& box = AddBox();
    CreateDialog();
    PressUpdate();
    PumpUntilBusy();
    // An unchanged virtual time proves that the handler neither slept nor waited on the pass.
    const uint64_t requested = clock->ElapsedMs();
    (dialog.get()->*GetParam().handler)();
    EXPECT_EQ(clock->ElapsedMs(), requested) << "the UI thread did not wait for the pass";
    EXPECT_FALSE(view.endResult.has_value()) << "Close is disabled: the dialog stays open";
    EXPECT_TRUE(dialog->HasWorker());

    view.PumpUntilFinalState(*dialog);  // the pass runs on; its messages are handled as they come
    EXPECT_EQ(Texts().back(), L"Update succeeded.");
    // The box, set up by the fixture at 5009, now runs 5010.
    EXPECT_EQ(box.RunningVersion(), 5010u);
    EXPECT_FALSE(view.endResult.has_value());

    // The worker ended after the pass: Update has nothing to wake.
    PressUpdate();
    // Only the first pass's busy and succeeded states are posted.
    Idle(10000);
    view.PumpPending(*dialog);
    EXPECT_EQ(view.States(), (std::vector<WPARAM>{UPDATE_STATE_BUSY, UPDATE_STATE_SUCCEEDED}));

    // After the pass Close ends the dialog, and no worker is left.
    dialog->OnBnClickedClose();
    EXPECT_FALSE(dialog->HasWorker());
    EXPECT_EQ(view.endResult, IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(Requests, CloseDuringPassTest,
                         ::testing::Values(CloseRequest{"WindowClose", &CRUpdate2Dlg::OnClose},
                                           // A click queued before the busy state reached the UI.
                                           CloseRequest{"CloseButton", &CRUpdate2Dlg::OnBnClickedClose}),
                         [](const ::testing::TestParamInfo<CloseRequest>& row) { return std::string(row.param.name); });

TEST_F(DialogLogicTest, EscapeWhileBusyDoesNothingAndAfterThePassEndsTheDialog) {
    AddBox();
    CreateDialog();
    PressUpdate();
    PumpUntilBusy();
    // While busy, Escape leaves the dialog open.
    dialog->OnCancelCommand();  // Close is disabled: the dialog manager ignores IDCANCEL
    EXPECT_FALSE(view.endResult.has_value());
    view.PumpUntilFinalState(*dialog);
    EXPECT_EQ(Texts().back(), L"Update succeeded.");
    EXPECT_TRUE(dialog->HasWorker());
    // Once the pass is done, Escape ends the worker and the dialog with IDCANCEL.
    dialog->OnCancelCommand();
    EXPECT_FALSE(dialog->HasWorker());
    EXPECT_EQ(view.endResult, IDCANCEL);
}

// What the program's sleep guard hangs on: told once each per pass, on the
// worker, so the UI thread never waits on the bus; the end comes before the
// final state, which is the last thing a pass posts.
class PassSpanRecorder final : public IUpdatePassObserver {
public:
    // Records the thread of each call and a copy of the states posted so far at that moment.
    explicit PassSpanRecorder(TestDialogView& view) : m_view(view) {}
    void OnPassStarted() override {
        startedOn.push_back(std::this_thread::get_id());
        statesAtStart = m_view.States();
    }
    void OnPassEnded() override {
        endedOn.push_back(std::this_thread::get_id());
        statesAtEnd = m_view.States();
    }
    // There is one entry per call, so the sizes count how often each was told.
    std::vector<std::thread::id> startedOn, endedOn;
    std::vector<WPARAM> statesAtStart, statesAtEnd;

private:
    TestDialogView& m_view;
};

TEST_F(DialogLogicTest, PassStartAndEndAreToldOnTheWorkerOnceEachInsideTheBusySpan) {
    AddBox();
    CreateDialog();
    PassSpanRecorder span(view);
    // Replaces the view, which CreateDialog set as observer, with the recorder.
    dialog->SetPassObserver(&span);
    RunPass();
    ASSERT_EQ(span.startedOn.size(), 1u);
    ASSERT_EQ(span.endedOn.size(), 1u);
    EXPECT_NE(span.startedOn[0], std::this_thread::get_id()) << "the UI thread asked for the sleep guard";
    EXPECT_NE(span.endedOn[0], std::this_thread::get_id());
    // At both points only the busy state had been posted, so the end is told before the final
    // state is posted.
    EXPECT_EQ(span.statesAtStart, std::vector<WPARAM>{UPDATE_STATE_BUSY});
    EXPECT_EQ(span.statesAtEnd, std::vector<WPARAM>{UPDATE_STATE_BUSY});
    EXPECT_EQ(view.States(), (std::vector<WPARAM>{UPDATE_STATE_BUSY, UPDATE_STATE_SUCCEEDED}));
}
