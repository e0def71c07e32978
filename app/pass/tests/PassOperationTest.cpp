// The update pass as an operation (UpdatePass, RunPassOnFirstBox) without any
// window: what its observer is told and in which order, and the outcome of
// each kind of pass. On the test's own thread, on the virtual clock, against
// the simulated box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/pass/UpdatePass.h"
#include "app/pass/tests/TestSupport.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"

namespace {

// Every report as one line ("text Device detected.", "progress 2 0" ...);
// "running" progress is left out, there are thousands.
class RecordingObserver final : public IUpdatePassObserver {
public:
    // Keeps the clock by reference, so every event is stamped with the virtual time at which it
    // was reported.
    explicit RecordingObserver(platform::VirtualClock& clock) : m_clock(clock) {}

    void OnPassStarted() override { Add("started"); }
    void OnPassEnded() override { Add("ended"); }
    void OnStatusText(const CString& text) override { Add("text " + platform::ToUtf8(text)); }
    // The event is "progress <stage as int> <state>", plus " <value>" for state 2; for example
    // stage 2, state 2, value 0 gives "progress 2 2 0".
    void OnStageProgress(PassStage stage, int32_t state, int32_t value) override {
        if (state == 1) return;
        std::string event = "progress ";
        event += std::to_string(static_cast<int>(stage));
        event += ' ';
        event += std::to_string(state);
        if (state == 2) {
            event += ' ';
            event += std::to_string(value);
        }
        Add(std::move(event));
    }
    void OnBoxWaitStarted() override { Add("wait"); }
    void OnBoxWaitEnded(bool back) override { Add(back ? "back" : "not back"); }
    void OnChangesStarting() override { Add("changes"); }
    void OnChangesEnded() override { Add("changes end"); }
    // Keeps the outcome itself, and also logs it as an event so that its position among the other
    // reports can be checked.
    void OnPassOutcome(const PassOutcome& outcome) override {
        outcomes.push_back(outcome);
        Add("outcome");
    }

    // The virtual time of the last event `event`, or -1.
    int64_t TimeOf(const std::string& event) const {
        // The loop runs to the end and overwrites on each match, so with several "wait" events the
        // latest one wins; the -1 lets tests check whether an event happened at all.
        int64_t at = -1;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i] == event) at = static_cast<int64_t>(times[i]);
        }
        return at;
    }

    // These are parallel vectors: times[i] is the clock reading when events[i] was added.
    std::vector<std::string> events;
    std::vector<uint64_t> times;
    std::vector<PassOutcome> outcomes;

private:
    // Pushing to both vectors in one place keeps them the same length.
    void Add(std::string event) {
        events.push_back(std::move(event));
        times.push_back(m_clock.ElapsedMs());
    }
    platform::VirtualClock& m_clock;
};

// Members are built in declaration order, so clock exists before observer binds to *clock.
// Destruction runs in reverse, so the device list and observer go before the bus and the clock.
class PassOperationTest : public ::testing::Test {
protected:
    // Every box has the same path and serial, and main version 5009. That is one below the test
    // image's 5010, so a pass has a main program to write.
    sim::SimBox& AddBox(sim::Mode mode = sim::Mode::MainProgram) {
        sim::BoxConfig config;
        config.mode = mode;
        config.path = L"sim:1209:0001:SIM0001";
        config.serialNumber = L"SIM0001";
        config.mainVersion = 5009;
        return bus->AddBox(config);
    }
    // Runs on the first box found and leaves the device it used in current; current stays null
    // when no box is found.
    PassOutcome RunPass() { return RunPassOnFirstBox(boxes, current, observer); }

    platform::ScopedVirtualClock clock;
    sim::ScopedSimBus bus;
    ScopedWorkingDirectory directory;
    TestImages images;
    RecordingObserver observer{*clock};
    CDeviceList boxes{kTargetProductId, L"ZEMKRUpdate"};
    std::shared_ptr<CDevice> current;
};

TEST_F(PassOperationTest, SuccessfulPassReportsEveryStepInOrder) {
    sim::SimBox& box = AddBox();
    const PassOutcome outcome = RunPass();
    EXPECT_EQ(outcome, PassOutcome::Succeeded());
    // The uCOM stage waits twice (loader, then new main program), FPGA once, SPIROM never; each
    // stage opens with state 0 and closes with state 2.
    EXPECT_EQ(observer.events, (std::vector<std::string>{
                                   "started",
                                   "text Device detected.",
                                   "changes",
                                   "text Updating uCOM.",
                                   "progress 1 0",
                                   "wait",  // the loader starts
                                   "back",
                                   "wait",  // the new main program starts
                                   "back",
                                   "progress 1 2 0",
                                   "text Updating FPGA.",
                                   "progress 2 0",
                                   "wait",  // the reset after the FPGA write
                                   "back",
                                   "progress 2 2 0",
                                   "text Updating SPIROM.",
                                   "progress 3 0",
                                   "progress 3 2 0",
                                   "text Writing Release No.",
                                   "text update ver.1.0.1",
                                   "changes end",
                                   "text Update succeeded.",
                                   "outcome",
                                   "ended",
                               }));
    ASSERT_EQ(observer.outcomes.size(), 1u);
    EXPECT_EQ(observer.outcomes[0], outcome);
    // The box now runs the test image's version 5010 instead of 5009.
    EXPECT_EQ(box.RunningVersion(), 5010u);
    ASSERT_NE(current, nullptr);
    EXPECT_FALSE(current->IsOpen()) << "closed before the outcome";
    // The pauses of the pass: 1 s after the box was detected, 500 ms before success.
    EXPECT_EQ(observer.TimeOf("text Updating uCOM.") - observer.TimeOf("text Device detected."), 1000);
    EXPECT_EQ(observer.TimeOf("text Update succeeded.") - observer.TimeOf("text update ver.1.0.1"), 500);
    // Every request that changed the box lies inside the window.
    EXPECT_LE(observer.TimeOf("changes"), observer.TimeOf("progress 1 0"));
}

TEST_F(PassOperationTest, WaitsForTheBoxSpanTheRestartPauseAndTheReopen) {
    AddBox();
    RunPass();
    // The first wait: 1 s for the loader to start, then the loader is found
    // at the first look; the others: 15 s before looking for the main program.
    std::vector<uint64_t> waits;
    for (size_t i = 0; i < observer.events.size(); ++i) {
        // Each wait's length is the time to the next event. This relies on every "wait" being
        // followed by its "back", as in a successful pass.
        if (observer.events[i] == "wait") waits.push_back(observer.times[i + 1] - observer.times[i]);
    }
    // These are the three "wait" entries of the successful sequence: loader start, main program
    // after the uCOM write, reset after the FPGA write.
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_GE(waits[0], 1000u);
    EXPECT_GE(waits[1], 15000u);
    EXPECT_GE(waits[2], 15000u);
}

// One row per kind of outcome. The fault is used only when setup is Fault, and lastText is the
// status text expected just before "outcome".
struct OutcomeCase {
    const char* name;
    enum class Setup { NoBox, OpenRefused, Fault, LoaderBox } setup;
    sim::Fault fault;
    PassOutcome expected;
    const wchar_t* lastText;
};

// Makes gtest print a row by its name rather than as raw bytes.
void PrintTo(const OutcomeCase& row, std::ostream* out) { *out << row.name; }

class PassOutcomeTest : public PassOperationTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(PassOutcomeTest, TellsTheOutcomeOnceBetweenTheLastTextAndTheEnd) {
    const OutcomeCase& row = GetParam();
    // NoBox adds nothing, so enumeration finds no box; the other setups add one box, in loader
    // mode for LoaderBox.
    if (row.setup != OutcomeCase::Setup::NoBox) {
        sim::SimBox& box =
            AddBox(row.setup == OutcomeCase::Setup::LoaderBox ? sim::Mode::Loader : sim::Mode::MainProgram);
        if (row.setup == OutcomeCase::Setup::OpenRefused)
            bus->SetOpenFailure(box.Config().path, L"Permission denied (test)");
        if (row.setup == OutcomeCase::Setup::Fault) box.AddFault(row.fault);
    }
    const PassOutcome outcome = RunPass();
    EXPECT_EQ(outcome, row.expected);
    ASSERT_EQ(observer.outcomes.size(), 1u);
    EXPECT_EQ(observer.outcomes[0], row.expected);

    const std::vector<std::string>& events = observer.events;
    // At least four events: "started", the last text, "outcome", "ended".
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "started");
    // The last text sits directly before "outcome", which sits directly before "ended".
    EXPECT_EQ(events[events.size() - 3], "text " + platform::ToUtf8(row.lastText));
    EXPECT_EQ(events[events.size() - 2], "outcome");
    EXPECT_EQ(events.back(), "ended");
    // The window of changes is there exactly when the box was opened.
    const bool opened = row.expected.kind != PassOutcome::Kind::NotOpened;
    // For NoBox and OpenRefused, TimeOf returns -1 for both events.
    EXPECT_EQ(observer.TimeOf("changes") >= 0, opened);
    EXPECT_EQ(observer.TimeOf("changes end") >= 0, opened);
    // After the last text: 800 ms for no usable box; 500 ms after an error,
    // then Close (which waits for the reader thread to end).
    const int64_t pause = observer.TimeOf("outcome") - observer.TimeOf("text " + platform::ToUtf8(row.lastText));
    if (opened) {
        EXPECT_GE(pause, 500);
        // The upper bound allows Close's wait for the reader thread to add under 100 ms.
        EXPECT_LT(pause, 600);
    } else {
        EXPECT_EQ(pause, 800);
    }
    if (row.setup == OutcomeCase::Setup::NoBox) {
        EXPECT_EQ(current, nullptr);
    } else {
        // Even a failed pass keeps the device it opened, and leaves it closed.
        ASSERT_NE(current, nullptr);
        EXPECT_FALSE(current->IsOpen());
    }
}

// The Fpga and SpiRom rows use the same unanswered request. Failing it at its first occurrence
// breaks the FPGA stage; failing it at its second occurrence breaks the SPIROM stage. The last
// argument names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    EachKind, PassOutcomeTest,
    ::testing::Values(OutcomeCase{"NoBox",
                                  OutcomeCase::Setup::NoBox,
                                  {},
                                  PassOutcome::NotOpened(PassOutcome::NotOpenedReason::NoBox),
                                  L"Device not detected."},
                      OutcomeCase{"OpenRefused",
                                  OutcomeCase::Setup::OpenRefused,
                                  {},
                                  PassOutcome::NotOpened(PassOutcome::NotOpenedReason::OpenFailed),
                                  L"Device not detected."},
                      OutcomeCase{"LoaderRunning",
                                  OutcomeCase::Setup::LoaderBox,
                                  {},
                                  PassOutcome::StageFailed(PassStage::Mcu),
                                  L"Error: Updating uCOM."},
                      OutcomeCase{"Fpga", OutcomeCase::Setup::Fault,
                                  sim::Fault{.code = 105, .stat = 0, .occurrence = 1, .kind = sim::FaultKind::NoAnswer},
                                  PassOutcome::StageFailed(PassStage::Fpga), L"Error: Updating FPGA."},
                      OutcomeCase{"SpiRom", OutcomeCase::Setup::Fault,
                                  sim::Fault{.code = 105, .stat = 0, .occurrence = 2, .kind = sim::FaultKind::NoAnswer},
                                  PassOutcome::StageFailed(PassStage::SpiRom), L"Error: Updating SPIROM."},
                      OutcomeCase{"ReleaseNo", OutcomeCase::Setup::Fault,
                                  sim::Fault{.code = 1, .occurrence = 0, .kind = sim::FaultKind::NoAnswer},
                                  PassOutcome::StageFailed(PassStage::ReleaseNo), L"Error: Writing Release No."}),
    [](const ::testing::TestParamInfo<OutcomeCase>& row) { return std::string(row.param.name); });

}  // namespace
