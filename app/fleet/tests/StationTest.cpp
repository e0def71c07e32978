// The station (--cli --watch) on the virtual clock with the simulated bus:
// boxes arriving during other passes, a box leaving mid-pass for good, boxes
// that hold this release already, a stop during passes, and the summary and
// report of every box seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/ToolMain.h"
#include "app/cli/tests/CliRun.h"
#include "app/fleet/Station.h"
#include "app/launch/CommandLine.h"
#include "app/pass/PassProtection.h"
#include "app/pass/tests/TestSupport.h"
#include "device/ReleaseNumber.h"
#include "platform/Clock.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"
#include "transfer/UpdateImage.h"

namespace {

sim::BoxConfig Box(const std::wstring& serial, std::vector<sim::PresenceChange> changes = {}) {
    sim::BoxConfig config;
    config.path = L"sim:1209:0001:" + serial;
    config.serialNumber = serial;
    config.presenceChanges = std::move(changes);
    return config;
}

class GrantingSleepGuard final : public IPassSleepGuard {
public:
    bool Acquire(std::wstring*) override { return true; }
    void Release() override {}
};

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

bool ReceivedLoad(const sim::SimBox& box) {
    const auto reports = box.ReceivedReports();
    return std::any_of(reports.begin(), reports.end(), [](const auto& report) { return report[1] == 14; });
}

class StationTest : public ::testing::Test {
protected:
    // Runs the station with `arguments` until a stop request at `stopAtMs`.
    // `afterLook`: RunStation's, on the station's thread after each look at the bus.
    CliRun RunUntil(std::vector<std::string> arguments, uint32_t stopAtMs,
                    const std::function<void(const FleetRun&)>& afterLook = {}) {
        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        EXPECT_EQ(parsed.error, "");
        FleetStop stop;
        platform::CurrentClock().AddThread();
        std::thread stopper([&stop, stopAtMs] {
            const platform::ClockThreadExit exit;
            platform::Sleep(stopAtMs);
            stop.Request("Received SIGINT");
        });
        std::ostringstream out, err;
        CliRun run;
        run.status = RunStation(FleetOptionsOf(parsed.options), FleetOutput{out, err, false}, stop, guard, afterLook);
        stopper.join();
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    void ExpectHoldsTheImages(const sim::SimBox& box, const std::string& name) {
        EXPECT_EQ(box.McuMainProgram(), images.main) << name;
        EXPECT_EQ(box.Flash(0, static_cast<uint32_t>(images.fpga.size())), images.fpga) << name;
        EXPECT_EQ(box.I2cRegister(17), kReleasePatch) << name;
    }

    // A box that holds this build's main program and release number.
    sim::BoxConfig UpToDateBox(const std::wstring& serial) {
        sim::BoxConfig config = Box(serial);
        config.mainVersion = ImageVersion(UpdateImage{images.main.data(), static_cast<uint32_t>(images.main.size())});
        return config;
    }
    static void HoldThisRelease(sim::SimBox& box) {
        box.SetI2cRegister(16, kReleaseTarget);
        box.SetI2cRegister(17, kReleasePatch);
        box.SetI2cRegister(18, kReleaseMinor);
        box.SetI2cRegister(19, kReleaseMajor);
    }

    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    TestImages images;
    GrantingSleepGuard guard;
};

TEST_F(StationTest, BoxesArrivingDuringOtherPassesAreUpdatedOncePassEachAndAllReported) {
    sim::ScopedSimBus bus;
    sim::SimBox& first = bus->AddBox(Box(L"SN0001"));
    sim::SimBox& during = bus->AddBox(Box(L"SN0002", {{2000, true}}));
    sim::SimBox& later = bus->AddBox(Box(L"SN0003", {{60000, true}}));

    const CliRun run = RunUntil({"--cli", "--watch", "--report", "report.json"}, 120000);

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectHoldsTheImages(first, "SN0001");
    ExpectHoldsTheImages(during, "SN0002");
    ExpectHoldsTheImages(later, "SN0003");
    // Each box restarts twice in its pass and stays in it: one pass each.
    for (const std::string name : {"SN0001", "SN0002", "SN0003"}) {
        EXPECT_EQ(Count(run.out, "[" + name + "] Device detected."), 1u) << run.out;
        EXPECT_EQ(Count(run.out, "[" + name + "] Update succeeded."), 1u) << run.out;
    }
    // The rows stay: no box left the bus.
    EXPECT_FALSE(Contains(run.out, "left the bus")) << run.out;
    EXPECT_EQ(Count(run.out, " succeeded "), 3u) << run.out;
    const std::string report = directory.Read("report.json");
    EXPECT_EQ(Count(report, "\"result\": \"succeeded\""), 3u) << report;
}

TEST_F(StationTest, ABoxLeavingMidPassForGoodFailsAloneAndItsRowCloses) {
    sim::ScopedSimBus bus;
    sim::SimBox& staying = bus->AddBox(Box(L"SN0001"));
    sim::SimBox& leaving = bus->AddBox(Box(L"SN0002", {{6000, false}}));

    const CliRun run = RunUntil({"--cli", "--watch", "--report", "report.json"}, 200000);

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    ExpectHoldsTheImages(staying, "SN0001");
    EXPECT_NE(leaving.I2cRegister(17), kReleasePatch);
    EXPECT_TRUE(Contains(run.out, "[SN0002] left the bus")) << run.out;
    EXPECT_FALSE(Contains(run.out, "[SN0001] left the bus")) << run.out;
    EXPECT_TRUE(directory.Exists("ZEMKRUpdate-SN0002.log"));
    const std::string report = directory.Read("report.json");
    EXPECT_TRUE(Contains(report, "\"serial\": \"SN0002\"")) << report;
    EXPECT_EQ(Count(report, "\"result\": \"failed\""), 1u) << report;
    EXPECT_EQ(Count(report, "\"result\": \"succeeded\""), 1u) << report;
}

TEST_F(StationTest, AStopEndsPassesBeforeTheirChangesAndWaitsForTheOthersByName) {
    sim::ScopedSimBus bus;
    sim::SimBox& changing = bus->AddBox(Box(L"SN0001"));
    sim::SimBox& opening = bus->AddBox(Box(L"SN0002", {{2100, true}}));  // seen at 2500, opening at 3000
    sim::SimBox& afterStop = bus->AddBox(Box(L"SN0003", {{5000, true}}));

    const CliRun run = RunUntil({"--cli", "--watch", "--report", "report.json"}, 3000);
    // The pass that finished says so, stop or not.
    EXPECT_TRUE(Contains(run.out, "[SN0001] Update succeeded.")) << run.out;

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, "Received SIGINT: no new updates start")) << run.err;
    EXPECT_TRUE(Contains(run.err, "Waiting for the update in progress of SN0001 to end.")) << run.err;
    ExpectHoldsTheImages(changing, "SN0001");
    EXPECT_FALSE(ReceivedLoad(opening));
    EXPECT_TRUE(afterStop.ReceivedReports().empty());
    const std::string report = directory.Read("report.json");
    EXPECT_TRUE(Contains(report, "\"serial\": \"SN0002\"")) << report;
    EXPECT_TRUE(Contains(report, "\"result\": \"stopped\"")) << report;
    EXPECT_FALSE(Contains(report, "SN0003")) << report;
}

TEST_F(StationTest, ABoxPluggedInAgainAfterItsPassGetsANewRowPassAndTraceFile) {
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(Box(L"SN0001", {{60000, false}, {70000, true}}));
    // While the box is away its pass is over: the station holds no thread of it.
    size_t threadsWhileAway = 99;
    const auto afterLook = [&](const FleetRun& run) {
        if (!box.OnBus() && run.PassesStarted() == 1) threadsWhileAway = run.PassThreadsHeld();
    };

    const CliRun run =
        RunUntil({"--cli", "--watch", "--trace", "wire.txt", "--report", "report.json"}, 90000, afterLook);

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(threadsWhileAway, 0u);
    EXPECT_EQ(Count(run.out, "[SN0001] Device detected."), 2u) << run.out;
    EXPECT_EQ(Count(run.out, "[SN0001] Update succeeded."), 1u) << run.out;
    EXPECT_EQ(Count(run.out, "[SN0001] left the bus"), 1u) << run.out;
    // Two rows, each naming its own trace: the whole pass, then the box back up to date.
    const std::string report = directory.Read("report.json");
    EXPECT_EQ(Count(report, "\"serial\": \"SN0001\""), 2u) << report;
    EXPECT_TRUE(Contains(report, "\"result\": \"succeeded\"")) << report;
    EXPECT_TRUE(Contains(report, "\"result\": \"up to date\"")) << report;
    EXPECT_TRUE(Contains(report, "\"traceFile\": \"wire-SN0001-1-1.txt\"")) << report;
    EXPECT_TRUE(Contains(report, "\"traceFile\": \"wire-SN0001-1-2.txt\"")) << report;
    const std::string first = directory.Read("wire-SN0001-1-1.txt");
    const std::string second = directory.Read("wire-SN0001-1-2.txt");
    EXPECT_GT(Count(first, " OUT "), 100u);                    // every image
    EXPECT_GT(Count(second, " OUT "), 0u);                     // VER and IICR
    EXPECT_LT(Count(second, " OUT "), Count(first, " OUT "));  // and no more
    EXPECT_EQ(Count(first, " OUT ") + Count(second, " OUT "), box.ReceivedReports().size());
    EXPECT_FALSE(directory.Exists("wire-SN0001-1.txt"));
}

TEST_F(StationTest, NoBoxSeenBeforeTheStopIsStatus3) {
    sim::ScopedSimBus bus;
    const CliRun run = RunUntil({"--cli", "--watch"}, 2000);
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, "No ZEMK R4 B box came onto the USB bus")) << run.err;
}

// A box that holds this release already, in the station and with --all: left
// as up to date only with --skip-current; --force (the default) updates it.
struct UpToDateRow {
    std::vector<std::string> arguments;
    bool written;
};

class UpToDateBoxes : public StationTest, public ::testing::WithParamInterface<UpToDateRow> {};

TEST_P(UpToDateBoxes, AreLeftAsTheyAreOnlyWithSkipCurrent) {
    const UpToDateRow& row = GetParam();
    sim::ScopedSimBus bus;
    sim::SimBox& current = bus->AddBox(UpToDateBox(L"SN0001"));
    HoldThisRelease(current);
    sim::SimBox& old = bus->AddBox(Box(L"SN0002"));

    std::vector<std::string> arguments = row.arguments;
    arguments.insert(arguments.end(), {"--report", "report.json"});
    CliRun run;
    if (std::find(arguments.begin(), arguments.end(), "--watch") != arguments.end()) {
        run = RunUntil(arguments, 60000);
    } else {
        ToolHooks hooks;
        hooks.sleepGuard = &guard;
        run = RunCli(arguments, hooks);
    }

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectHoldsTheImages(old, "SN0002");
    EXPECT_EQ(ReceivedLoad(current), row.written);
    const std::string report = directory.Read("report.json");
    EXPECT_EQ(Count(report, "\"result\": \"up to date\""), row.written ? 0u : 1u) << report;
    EXPECT_EQ(Count(report, "\"result\": \"succeeded\""), row.written ? 2u : 1u) << report;
    if (!row.written) {
        EXPECT_TRUE(Contains(run.out, "up to date")) << run.out;
    }
    // Updated, it was marked first; the release step wrote the release over the mark.
    EXPECT_EQ(current.I2cRegister(17), kReleasePatch);
    EXPECT_EQ(Contains(run.out, "[SN0001] Update succeeded."), row.written) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, UpToDateBoxes,
                         ::testing::Values(UpToDateRow{{"--cli", "--watch"}, true},
                                           UpToDateRow{{"--cli", "--watch", "--skip-current"}, false},
                                           UpToDateRow{{"--cli", "--watch", "--force"}, true},
                                           UpToDateRow{{"--cli", "--all"}, true},
                                           UpToDateRow{{"--cli", "--all", "--skip-current"}, false},
                                           UpToDateRow{{"--cli", "--all", "--force"}, true}),
                         [](const ::testing::TestParamInfo<UpToDateRow>& row) {
                             std::string text;
                             for (const std::string& argument : row.param.arguments) text += argument + " ";
                             return RowNameOf(text);
                         });

}  // namespace
