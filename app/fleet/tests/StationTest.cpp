// The station (--cli --watch) on the virtual clock with the simulated bus:
// boxes arriving during other passes, a box leaving mid-pass for good, boxes
// that hold this release already, a stop during passes, and the summary and
// report of every box seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/cli/ToolMain.h"
#include "app/cli/tests/CliRun.h"
#include "app/fleet/Station.h"
#include "app/fleet/tests/StationRun.h"
#include "app/launch/CommandLine.h"
#include "app/pass/PassProtection.h"
#include "app/pass/tests/TestSupport.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "device/ReleaseNumber.h"
#include "platform/Clock.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"
#include "transfer/UpdateImage.h"

namespace {

bool ReceivedLoad(const sim::SimBox& box) {
    const auto reports = box.ReceivedReports();
    return std::any_of(reports.begin(), reports.end(), [](const auto& report) { return report[1] == 14; });
}

class StationTest : public ::testing::Test {
protected:
    using Moment = StationMoment;

    // Runs the station with `arguments` until a stop request at `stopAtMs`
    // (RunStationUntil).
    CliRun RunUntil(std::vector<std::string> arguments, uint32_t stopAtMs, std::vector<Moment> moments = {},
                    const std::function<void(const FleetRun&)>& afterLook = {}) {
        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        EXPECT_EQ(parsed.error, "");
        return RunStationUntil(parsed, guard, stopAtMs, std::move(moments), afterLook,
                               StationRunExtras{laterStops, stopWay});
    }

    void ExpectHoldsTheImages(const sim::SimBox& box, const std::string& name) {
        EXPECT_EQ(box.McuMainProgram(), images.main) << name;
        EXPECT_EQ(box.Flash(0, static_cast<uint32_t>(images.fpga.size())), images.fpga) << name;
        EXPECT_EQ(box.I2cRegister(17), kReleasePatch) << name;
    }

    // A box that holds this build's main program and release number.
    sim::BoxConfig UpToDateBox(const std::wstring& serial) {
        sim::BoxConfig config = StationBox(serial);
        config.mainVersion = ImageVersion(UpdateImage{images.main.data(), static_cast<uint32_t>(images.main.size())});
        return config;
    }
    static void HoldThisRelease(sim::SimBox& box) {
        box.SetI2cRegister(16, kReleaseTarget);
        box.SetI2cRegister(17, kReleasePatch);
        box.SetI2cRegister(18, kReleaseMinor);
        box.SetI2cRegister(19, kReleaseMajor);
    }

    // Stop requests after the first, at their times: (time, why).
    std::vector<std::pair<uint32_t, std::string>> laterStops;
    platform::StopWay stopWay = platform::StopWay::CtrlC;
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    TestImages images;
    GrantingSleepGuard guard;
};

TEST_F(StationTest, BoxesArrivingDuringOtherPassesAreUpdatedOncePassEachAndAllReported) {
    sim::ScopedSimBus bus;
    sim::SimBox& first = bus->AddBox(StationBox(L"SN0001"));
    sim::SimBox& during = bus->AddBox(StationBox(L"SN0002", {{2000, true}}));
    sim::SimBox& later = bus->AddBox(StationBox(L"SN0003", {{60000, true}}));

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
    EXPECT_EQ(Count(run.out, " succeeded  "), 3u) << run.out;  // the summary's rows
    const std::string report = directory.Read("report.json");
    EXPECT_EQ(Count(report, "\"result\": \"succeeded\""), 3u) << report;
}

TEST_F(StationTest, ABoxLeavingMidPassForGoodFailsAloneAndItsRowCloses) {
    sim::ScopedSimBus bus;
    sim::SimBox& staying = bus->AddBox(StationBox(L"SN0001"));
    sim::SimBox& leaving = bus->AddBox(StationBox(L"SN0002", {{6000, false}}));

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
    sim::SimBox& changing = bus->AddBox(StationBox(L"SN0001"));
    sim::SimBox& opening = bus->AddBox(StationBox(L"SN0002", {{2100, true}}));  // seen at 2500, opening at 3000
    sim::SimBox& afterStop = bus->AddBox(StationBox(L"SN0003", {{5000, true}}));

    // Two seconds after the stop, while SN0001 is still being changed, the
    // stopped pass has closed its box: its lock is free for another open.
    bool reopenedAfterTheStop = false;
    auto reopen = [&reopenedAfterTheStop] {
        CDeviceList list(kTargetProductId, L"ZEMKRUpdate");
        list.Enumerate();
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            const std::shared_ptr<CDevice> box = list.GetAt(i);
            if (box->GetSerialNumber() != L"SN0002") continue;
            reopenedAfterTheStop = box->Open() >= 0;
            box->Close();
        }
    };
    const CliRun run = RunUntil({"--cli", "--watch", "--report", "report.json"}, 3000, {{5000, reopen}});
    EXPECT_TRUE(reopenedAfterTheStop);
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
    // Left as it was, the stopped box has no device log file, here or in the report.
    EXPECT_FALSE(directory.Exists("ZEMKRUpdate-SN0002.log"));
    const size_t stopped = report.find("\"serial\": \"SN0002\"");
    ASSERT_NE(stopped, std::string::npos) << report;
    const std::string line = report.substr(stopped, report.find('\n', stopped) - stopped);
    EXPECT_TRUE(Contains(line, "\"result\": \"stopped\"")) << line;
    EXPECT_TRUE(Contains(line, "\"logFile\": null")) << line;
}

// A second stop request says, box by box, what the stop still waits for and
// what pulling that box would do; a third is held without a word, as the
// first two are held.
TEST_F(StationTest, ASecondStopSaysWhatTheStationStillWaitsForAndAThirdIsHeld) {
    sim::ScopedSimBus bus;
    sim::SimBox& first = bus->AddBox(StationBox(L"SN0001"));
    sim::SimBox& second = bus->AddBox(StationBox(L"SN0002"));
    laterStops = {{4000, "Received SIGTERM"}, {6000, "Received SIGINT"}, {7000, "Received SIGHUP"}};

    const CliRun run = RunUntil({"--cli", "--watch"}, 3000);

    // Both finish, whatever the stops that came after the first.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectHoldsTheImages(first, "SN0001");
    ExpectHoldsTheImages(second, "SN0002");
    const std::regex still(
        "Received SIGTERM: the stop is under way; still waiting for "
        "SN0001 \\((uCOM|update mark), [^;]+; pulling it now leaves it half-written\\), "
        "SN0002 \\((uCOM|update mark), [^;]+; pulling it now leaves it half-written\\)\\.\n");
    EXPECT_TRUE(std::regex_search(run.err, still)) << run.err;
    EXPECT_EQ(Count(run.err, "the stop is under way"), 1u) << run.err;
    EXPECT_FALSE(Contains(run.err, "SIGINT: the stop")) << run.err;
    EXPECT_FALSE(Contains(run.err, "SIGHUP")) << run.err;
    // Said between the first stop's line and the summary.
    EXPECT_LT(run.err.find("Received SIGINT: no new updates start"), run.err.find("the stop is under way")) << run.err;
}

// The first line names only a stop that reaches the station where it runs.
TEST_F(StationTest, TheFirstLineSaysCtrlCStopsOnlyWhereACtrlCReachesTheStation) {
    const struct {
        platform::StopWay way;
        std::string line;
    } rows[] = {
        {platform::StopWay::CtrlC, "each one is updated as soon as it is on the bus. Ctrl+C stops.\n"},
        {platform::StopWay::Signal, "each one is updated as soon as it is on the bus. SIGTERM stops.\n"},
        {platform::StopWay::None, "each one is updated as soon as it is on the bus.\n"},
    };
    for (const auto& row : rows) {
        sim::ScopedSimBus bus;
        stopWay = row.way;
        const CliRun run = RunUntil({"--cli", "--watch"}, 1000);
        EXPECT_TRUE(Contains(run.err, "Waiting for ZEMK R4 B boxes; " + row.line)) << run.err;
        EXPECT_EQ(Contains(run.err, "Ctrl+C"), row.way == platform::StopWay::CtrlC) << run.err;
    }
}

TEST_F(StationTest, ABoxPluggedInAgainAfterItsPassGetsANewRowPassAndTraceFile) {
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(StationBox(L"SN0001", {{60000, false}, {70000, true}}));
    // While the box is away its pass is over: the station holds no thread of it.
    size_t threadsWhileAway = 99;
    const auto afterLook = [&](const FleetRun& run) {
        if (!box.OnBus() && run.PassesStarted() == 1) threadsWhileAway = run.PassThreadsHeld();
    };

    const CliRun run = RunUntil(
        {"--cli", "--watch", "--skip-current", "--trace", "wire.txt", "--report", "report.json"}, 90000, {}, afterLook);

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
    // One line per pass says where its trace went.
    const std::filesystem::path here = std::filesystem::current_path();
    EXPECT_TRUE(Contains(run.out, "Trace of SN0001: " + (here / "wire-SN0001-1-1.txt").string() + "\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Trace of SN0001: " + (here / "wire-SN0001-1-2.txt").string() + "\n")) << run.out;
    const std::string first = directory.Read("wire-SN0001-1-1.txt");
    const std::string second = directory.Read("wire-SN0001-1-2.txt");
    EXPECT_GT(Count(first, " OUT "), 100u);                    // every image
    EXPECT_GT(Count(second, " OUT "), 0u);                     // VER and IICR
    EXPECT_LT(Count(second, " OUT "), Count(first, " OUT "));  // and no more
    EXPECT_EQ(Count(first, " OUT ") + Count(second, " OUT "), box.ReceivedReports().size());
    EXPECT_FALSE(directory.Exists("wire-SN0001-1.txt"));
}

TEST_F(StationTest, TheReportIsThereFromTheStartAndWrittenAgainAsEachPassEnds) {
    sim::ScopedSimBus bus;
    sim::SimBox& first = bus->AddBox(StationBox(L"SN0001"));
    sim::SimBox& later = bus->AddBox(StationBox(L"SN0002", {{60000, true}}));
    std::string atStart, afterFirstPass;
    const std::filesystem::path report = directory.Path() / "report.json";
    const CliRun run = RunUntil({"--cli", "--watch", "--report", "report.json"}, 120000,
                                {{1000, [&] { atStart = directory.Read("report.json"); }},
                                 {55000, [&] {
                                      afterFirstPass = directory.Read("report.json");
                                      // A second name: from here on every rewrite is refused.
                                      std::filesystem::create_hard_link(report, directory.Path() / "held.json");
                                  }}});

    // The run's start on the clock, no end yet, and no box.
    EXPECT_TRUE(
        Contains(atStart, "\"startTime\": \"2026-12-17T09:30:00+00:00\", \"endTime\": null,\n  \"boxes\": []}\n"))
        << atStart;
    EXPECT_EQ(Count(afterFirstPass, "\"serial\": "), 1u) << afterFirstPass;
    EXPECT_TRUE(Contains(afterFirstPass, "\"serial\": \"SN0001\"")) << afterFirstPass;
    EXPECT_TRUE(Contains(afterFirstPass, "\"result\": \"succeeded\"")) << afterFirstPass;
    // The refused rewrite after SN0002's pass is said, and the station goes on;
    // the report written last stays, and the refused one at the stop makes it 1.
    ExpectHoldsTheImages(first, "SN0001");
    ExpectHoldsTheImages(later, "SN0002");
    EXPECT_TRUE(Contains(run.out, "[SN0002] Update succeeded.")) << run.out;
    EXPECT_EQ(Count(run.err, "the report report.json could not be written again (it has more than one name"), 1u)
        << run.err;
    EXPECT_TRUE(Contains(run.err, "the report report.json could not be written: it has more than one name")) << run.err;
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(directory.Read("report.json"), afterFirstPass);
}

// Without a terminal every box's arrival, outcome and departure is a line of
// its own on standard output, with the time of day: the station's record for
// a reader of a log file or a pipe.
TEST_F(StationTest, OnAPipeEachArrivalOutcomeAndDepartureIsALineWithItsTime) {
    sim::ScopedSimBus bus;
    sim::SimBox& leaving = bus->AddBox(StationBox(L"SN0001", {{60000, false}}), L"1");
    sim::SimBox& failing = bus->AddBox(StationBox(L"SN0002", {{2000, true}}), L"2");
    failing.AddFault(sim::Fault{.code = 105, .stat = 3, .occurrence = 0, .kind = sim::FaultKind::CrcError});
    sim::BoxConfig current = UpToDateBox(L"SN0003");
    current.presenceChanges = {{5000, true}};
    HoldThisRelease(bus->AddBox(current, L"3"));
    // Two interfaces that even their port cannot tell apart: one box to the
    // station (it knows a box by its port), refused.
    for (const std::wstring interface : {L":if0", L":if1"}) {
        sim::BoxConfig twin = StationBox(L"SN0005", {{8000, true}});
        twin.path += interface;
        bus->AddBox(twin, L"5");
    }
    // Its trace file cannot be created (a folder has its name): not opened.
    std::filesystem::create_directory(directory.Path() / "wire-SN0006-6-5.txt");  // its pass would be the 5th
    bus->AddBox(StationBox(L"SN0006", {{11000, true}}), L"6");
    // Seen half a second before the stop, still reading what it holds.
    sim::SimBox& late = bus->AddBox(StationBox(L"SN0007", {{89100, true}}), L"7");

    const CliRun run = RunUntil({"--cli", "--watch", "--skip-current", "--trace", "wire.txt"}, 90000);

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    ExpectHoldsTheImages(leaving, "SN0001");
    EXPECT_FALSE(ReceivedLoad(late));
    // Rows 1 to 6 in the order the boxes came; the times are the virtual
    // clock's day, which starts at 09:30:00.
    const std::string time = "09:3[0-9]:[0-5][0-9]";
    const struct {
        std::string line;
        size_t count;
    } expected[] = {
        {"\\[SN0001\\] arrived at 09:30:00", 1},
        {"\\[SN0001\\] succeeded at " + time, 1},
        {"\\[SN0001\\] left the bus at 09:31:00", 1},
        {"\\[SN0002\\] arrived at 09:30:02", 1},
        {"\\[SN0002\\] failed in FPGA at " + time + ": CRC error in block 1 of 2, third attempt", 1},
        {"\\[SN0003\\] arrived at 09:30:05", 1},
        {"\\[SN0003\\] up to date at " + time, 1},
        {"\\[SN0005 @ 5\\] arrived at 09:30:08", 1},
        {"\\[SN0005 @ 5\\] refused at 09:30:08", 1},
        {"\\[SN0006\\] arrived at 09:30:11", 1},
        {"\\[SN0006\\] not opened at 09:30:11", 1},
        {"\\[SN0007\\] arrived at 09:31:29", 1},
        {"\\[SN0007\\] stopped at 09:31:3[0-9]", 1},
    };
    const std::vector<std::string> lines = Lines(run.out);
    for (const auto& [pattern, count] : expected) {
        const std::regex whole(pattern);
        const auto found = std::count_if(lines.begin(), lines.end(),
                                         [&](const std::string& line) { return std::regex_match(line, whole); });
        EXPECT_EQ(static_cast<size_t>(found), count) << pattern << "\n" << run.out;
    }
    // One outcome a box: none of the others said twice, none for a box that stayed.
    EXPECT_EQ(Count(run.out, " succeeded at "), 1u) << run.out;
    EXPECT_EQ(Count(run.out, " left the bus"), 1u) << run.out;
    // An outcome comes after what the pass said, the departure after the outcome.
    EXPECT_LT(run.out.find("[SN0001] Update succeeded."), run.out.find("[SN0001] succeeded at ")) << run.out;
    EXPECT_LT(run.out.find("[SN0001] succeeded at "), run.out.find("[SN0001] left the bus at ")) << run.out;
}

// A report that cannot be written refuses the run before any box is touched,
// as a trace file that cannot be created does.
struct ReportRefusalRow {
    const char* name;
    std::string report;
    void (*prepare)(const std::filesystem::path& folder);
    std::string says;
};

class ReportRefusal : public StationTest,
                      public ::testing::WithParamInterface<std::tuple<ReportRefusalRow, const char*>> {};

TEST_P(ReportRefusal, RefusesTheRunBeforeAnyBoxIsTouched) {
    const auto& [row, mode] = GetParam();
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(StationBox(L"SN0001"));
    std::ofstream(directory.Path() / "theirs.json", std::ios::binary) << "theirs\n";
    row.prepare(directory.Path());
    const std::vector<std::string> arguments = {"--cli", mode, "--report", row.report, "--trace", "wire.txt"};

    CliRun run;
    if (std::string(mode) == "--watch") {
        run = RunUntil(arguments, 2000);
    } else {
        ToolHooks hooks;
        hooks.sleepGuard = &guard;
        run = RunCli(arguments, hooks);
    }

    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, "zemk-r4b-update: Cannot create the report file " + row.report + ": " + row.says))
        << run.err;
    EXPECT_TRUE(box.ReceivedReports().empty());
    EXPECT_FALSE(directory.Exists("wire-SN0001-1.txt"));
    EXPECT_EQ(directory.Read("theirs.json"), "theirs\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, ReportRefusal,
                         ::testing::Combine(::testing::Values(ReportRefusalRow{"MissingFolder", "missing/report.json",
                                                                               [](const std::filesystem::path&) {}, ""},
                                                              ReportRefusalRow{"FolderAtTheName", "report.json",
                                                                               [](const std::filesystem::path& folder) {
                                                                                   std::filesystem::create_directory(
                                                                                       folder / "report.json");
                                                                               },
                                                                               "it is not a regular file"},
                                                              ReportRefusalRow{"SecondNameOfAnotherFile", "report.json",
                                                                               [](const std::filesystem::path& folder) {
                                                                                   std::filesystem::create_hard_link(
                                                                                       folder / "theirs.json",
                                                                                       folder / "report.json");
                                                                               },
                                                                               "it has more than one name"}),
                                            ::testing::Values("--all", "--watch")),
                         [](const ::testing::TestParamInfo<std::tuple<ReportRefusalRow, const char*>>& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::string(std::get<1>(row.param)) == "--all" ? "All" : "Watch");
                         });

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
    sim::SimBox& old = bus->AddBox(StationBox(L"SN0002"));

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
