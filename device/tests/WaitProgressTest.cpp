// What a wait for a restarting box tells its observer: the pause and the
// return, each started, running (the time so far) and ended with its bound,
// on the virtual clock. Watching a wait changes neither its length nor the
// device log.
#include <string>
#include <vector>

#include "device/tests/SimDeviceFixture.h"

namespace device_test {
namespace {

class WaitRecorder final : public IBoxWaitObserver {
public:
    void OnBoxWaitStarted() override { calls.push_back("started"); }
    void OnBoxWaitEnded(bool back) override { calls.push_back(back ? "ended back" : "ended away"); }
    void OnBoxWaitProgress(const BoxWaitProgress& step) override {
        calls.push_back("progress");
        progress.push_back(step);
    }

    // The reports of one part, in order.
    std::vector<BoxWaitProgress> Of(BoxWaitKind kind) const {
        std::vector<BoxWaitProgress> steps;
        for (const BoxWaitProgress& step : progress) {
            if (step.kind == kind) steps.push_back(step);
        }
        return steps;
    }

    std::vector<std::string> calls;
    std::vector<BoxWaitProgress> progress;
};

constexpr uint32_t kLongPauseMs = 15000;  // as after the main program's transfer and after RESET

class WaitProgressTest : public SimDeviceTest {
protected:
    // The box restarts (RESET) and the device waits for it as the transfers do.
    bool RestartAndWait(uint32_t pauseMs, IBoxWaitObserver* observer) {
        device->SetWaitObserver(observer);
        EXPECT_TRUE(device->ResetMcu());
        device->CloseHandles();
        const bool back = device->WaitRestart(pauseMs, false);
        device->SetWaitObserver(nullptr);
        return back;
    }

    WaitRecorder recorder;
};

// Each part starts at 0 with its bound, runs, and ends; the start and the end
// of the whole wait frame them.
void ExpectFramedParts(const WaitRecorder& recorder, bool back) {
    ASSERT_GE(recorder.calls.size(), 6u);
    EXPECT_EQ(recorder.calls.front(), "started");
    EXPECT_EQ(recorder.calls.back(), back ? "ended back" : "ended away");
    for (size_t i = 1; i + 1 < recorder.calls.size(); ++i) EXPECT_EQ(recorder.calls[i], "progress") << i;
    const std::vector<BoxWaitProgress>& steps = recorder.progress;
    EXPECT_EQ(steps.front(), (BoxWaitProgress{BoxWaitKind::Restart, BoxWaitState::Started, 0, steps.front().boundMs}));
    EXPECT_EQ(steps.back().kind, BoxWaitKind::ReturnAsMainProgram);
    EXPECT_EQ(steps.back().state, BoxWaitState::Ended);
    EXPECT_EQ(steps.back().back, back);
}

TEST_F(WaitProgressTest, ThePauseReportsEverySecondAndEndsOnItsBound) {
    OpenBox();
    const uint64_t start = Now();
    ASSERT_TRUE(RestartAndWait(kLongPauseMs, &recorder));
    ExpectFramedParts(recorder, true);

    const std::vector<BoxWaitProgress> pause = recorder.Of(BoxWaitKind::Restart);
    ASSERT_EQ(pause.size(), 16u);  // started, 1 s ... 14 s, ended
    for (size_t second = 1; second <= 14; ++second) {
        EXPECT_EQ(pause[second], (BoxWaitProgress{BoxWaitKind::Restart, BoxWaitState::Running,
                                                  static_cast<uint32_t>(second * 1000), kLongPauseMs}));
    }
    EXPECT_EQ(pause.back(),
              (BoxWaitProgress{BoxWaitKind::Restart, BoxWaitState::Ended, kLongPauseMs, kLongPauseMs, true}));

    // The box was back (3 s) long before the pause ended: the first attempt finds it.
    const std::vector<BoxWaitProgress> back = recorder.Of(BoxWaitKind::ReturnAsMainProgram);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], (BoxWaitProgress{BoxWaitKind::ReturnAsMainProgram, BoxWaitState::Started, 0, kReopenLimitMs}));
    EXPECT_EQ(back[1].state, BoxWaitState::Ended);
    EXPECT_TRUE(back[1].back);
    EXPECT_LE(back[1].elapsedMs, kReaderPauseMs);
    EXPECT_EQ(back[1].boundMs, kReopenLimitMs);
    EXPECT_LE(Now() - start, kLongPauseMs + kReaderPauseMs);
}

TEST_F(WaitProgressTest, TheReturnReportsAfterEachAttemptUntilTheBoxIsBack) {
    OpenBox();  // back 3000 ms after RESET; the pause is over after 1000 ms
    ASSERT_TRUE(RestartAndWait(1000, &recorder));
    ExpectFramedParts(recorder, true);
    const std::vector<BoxWaitProgress> pause = recorder.Of(BoxWaitKind::Restart);
    ASSERT_EQ(pause.size(), 2u);  // a pause of one second has no second to report in between
    EXPECT_EQ(pause.back(), (BoxWaitProgress{BoxWaitKind::Restart, BoxWaitState::Ended, 1000, 1000, true}));

    const std::vector<BoxWaitProgress> back = recorder.Of(BoxWaitKind::ReturnAsMainProgram);
    ASSERT_GE(back.size(), 4u);  // started, attempts at 0, 500, 1000, 1500 ms (each absent), ended at 2000
    for (size_t i = 1; i + 1 < back.size(); ++i) {
        EXPECT_EQ(back[i].state, BoxWaitState::Running) << i;
        EXPECT_EQ(back[i].boundMs, kReopenLimitMs);
        EXPECT_GE(back[i].elapsedMs, back[i - 1].elapsedMs) << i;
    }
    EXPECT_TRUE(back.back().back);
    EXPECT_GE(back.back().elapsedMs, 2000u);
    EXPECT_LE(back.back().elapsedMs, 2000u + kReopenPollMs + kReaderPauseMs);
}

TEST_F(WaitProgressTest, ABoxThatNeverComesBackEndsAwayPastItsBoundWithTheTimeAdvancing) {
    OpenBox();
    box->AddFault(sim::Fault{.code = kCodeRESET, .kind = sim::FaultKind::NoReturn});
    EXPECT_FALSE(RestartAndWait(kLongPauseMs, &recorder));
    ExpectFramedParts(recorder, false);
    const std::vector<BoxWaitProgress> back = recorder.Of(BoxWaitKind::ReturnAsMainProgram);
    ASSERT_GT(back.size(), 100u);  // an attempt every 500 ms for 60 s
    for (size_t i = 1; i + 1 < back.size(); ++i) {
        EXPECT_LE(back[i].elapsedMs, kReopenLimitMs) << i;
        // The seconds shown never stand still for longer than a poll and an answer.
        EXPECT_LE(back[i].elapsedMs - back[i - 1].elapsedMs, kReopenPollMs + kCommandTimeoutMs) << i;
    }
    EXPECT_FALSE(back.back().back);
    EXPECT_GT(back.back().elapsedMs, kReopenLimitMs);
    EXPECT_EQ(back.back().boundMs, kReopenLimitMs);
}

// The same restart watched and unwatched: the same log lines and the same time.
TEST_F(WaitProgressTest, WatchingAWaitChangesNeitherTheLogNorItsLength) {
    std::vector<std::vector<std::wstring>> logs;
    std::vector<uint64_t> lengths;
    for (IBoxWaitObserver* observer :
         {static_cast<IBoxWaitObserver*>(nullptr), static_cast<IBoxWaitObserver*>(&recorder)}) {
        sim::BoxConfig config;
        config.serialNumber = observer == nullptr ? L"SIM0001" : L"SIM0002";
        config.path = L"sim:1209:0001:" + config.serialNumber;
        OpenBox(config);
        const uint64_t start = Now();
        EXPECT_TRUE(RestartAndWait(kLongPauseMs, observer));
        lengths.push_back(Now() - start);
        std::vector<std::wstring> log;
        for (const std::wstring& line : Log()) {
            // The header and the open name the box; every other line must match.
            if (line.find(config.serialNumber) == std::wstring::npos) log.push_back(line);
        }
        EXPECT_GE(log.size(), 3u);
        logs.push_back(log);
        device.reset();
    }
    EXPECT_FALSE(recorder.progress.empty());
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(lengths[0], lengths[1]);
}

}  // namespace
}  // namespace device_test
