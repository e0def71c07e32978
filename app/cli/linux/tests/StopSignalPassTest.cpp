// Stop signals during and outside an update pass: in-process, on the virtual
// clock with the simulated bus. The signals are sent to the whole process
// (kill), as a terminal or `kill` does.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/tests/CliRun.h"
#include "app/cli/tests/SafePassFixture.h"
#include "app/pass/UpdatePassObserver.h"
#include "platform/StopSource.h"
#include "platform/linux/tests/ScopedStopSignalsBlocked.h"

namespace {

// A moment of a pass, as its observer sees it.
enum class Moment { PassStarted, ChangesStarting, FirstBoxWait, ChangesEnded, PassOutcome };

// Sends a signal to the process once, at one moment of the pass. Told after
// the tool's own observers.
class SignalAt final : public IUpdatePassObserver {
public:
    SignalAt(Moment moment, int signal) : m_moment(moment), m_signal(signal) {}
    void OnPassStarted() override { At(Moment::PassStarted); }
    void OnChangesStarting() override { At(Moment::ChangesStarting); }
    void OnBoxWaitStarted() override { At(Moment::FirstBoxWait); }
    void OnChangesEnded() override { At(Moment::ChangesEnded); }
    void OnPassOutcome(const PassOutcome&) override { At(Moment::PassOutcome); }

private:
    void At(Moment moment) {
        if (moment != m_moment || m_sent) return;
        m_sent = true;
        kill(getpid(), m_signal);
    }
    Moment m_moment;
    int m_signal;
    bool m_sent = false;
};

class StopSignalPassTest : public SafePassFixture<ScopedStopSignalsBlocked> {};

class HeldSignalTest : public StopSignalPassTest, public ::testing::WithParamInterface<int> {};

TEST_P(HeldSignalTest, WhileTheBoxIsChangedIsHeldUntilThePassHasFinished) {
    RecordingSleepGuard guard(&box);
    SignalAt signal(Moment::ChangesStarting, GetParam());
    const CliRun run = RunCli({"--cli"}, ToolHooks{&guard, &signal});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "Updating SPIROM.\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Update succeeded.\n")) << run.out;
    EXPECT_EQ(box.RunningVersion(), 5010u);
    EXPECT_TRUE(Contains(run.err, std::string("Received ") + platform::StopSource::Name(GetParam()) +
                                      ": the update is in progress and will finish"))
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(StopSignals, HeldSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return std::string(platform::StopSource::Name(row.param));
                         });

TEST_F(StopSignalPassTest, HeldSignalKeepsTheStatusOfAFailedPass) {
    box.AddFault(sim::Fault{.code = 105, .stat = 3, .occurrence = 0, .kind = sim::FaultKind::CrcError});
    RecordingSleepGuard guard(&box);
    SignalAt signal(Moment::FirstBoxWait, SIGTERM);
    const CliRun run = RunCli({"--cli"}, ToolHooks{&guard, &signal});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, "Error: Updating FPGA.\n")) << run.out;
    EXPECT_TRUE(directory.Exists("ZEMKRUpdate-SIM0001.log"));
    EXPECT_TRUE(Contains(run.err, "Received SIGTERM")) << run.err;
}

// Before the first request that changes the box (Open, the pauses after it)
// and after the last (Close, saving the log) a stop signal ends the tool as
// usual: nothing there may hang the tool beyond Ctrl+C.
class UnheldSignalTest : public StopSignalPassTest, public ::testing::WithParamInterface<Moment> {};

TEST_P(UnheldSignalTest, OutsideTheChangesEndsTheToolAsUsual) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    box.AddFault(sim::Fault{.code = 105, .stat = 3, .occurrence = 0, .kind = sim::FaultKind::CrcError});
    EXPECT_EXIT(
        {
            RecordingSleepGuard guard(&box);
            SignalAt signal(GetParam(), SIGTERM);
            RunCli({"--cli"}, ToolHooks{&guard, &signal});
            // The fixture keeps the signals blocked, a program does not: one
            // still pending after the tool's return ends it here, as it would
            // end the program then.
            sigset_t stops;
            sigemptyset(&stops);
            for (int stop : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, stop);
            pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
            std::exit(0);  // not reached: the signal ends the tool
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

INSTANTIATE_TEST_SUITE_P(Moments, UnheldSignalTest,
                         ::testing::Values(Moment::PassStarted, Moment::ChangesEnded, Moment::PassOutcome),
                         [](const ::testing::TestParamInfo<Moment>& row) {
                             switch (row.param) {
                                 case Moment::PassStarted:
                                     return "BeforeOpen";
                                 case Moment::ChangesEnded:
                                     return "AfterTheLastStage";
                                 default:
                                     return "BeforeTheLogIsSaved";
                             }
                         });

TEST_F(StopSignalPassTest, SignalEndsIdentifyAndTheLedStopsBlinking) {
    const uint8_t before = box.LedByte();
    kill(getpid(), SIGINT);  // pending until the watcher takes it
    const CliRun run = RunCli({"--identify", "SIM0001"}, {}, platform::InputHandle{});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(box.LedByte(), before);
    size_t ledWrites = 0;
    for (const std::vector<uint8_t>& report : box.ReceivedReports()) ledWrites += report[1] == 10 ? 1 : 0;
    EXPECT_EQ(ledWrites, 2u);
}

}  // namespace
