// Several boxes updated at once (--cli --all, --serial several times), on the
// virtual clock with the simulated bus: each box's own pass, log file, trace
// file and row; twins told apart by their port; the summary, the JSON report
// and the exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/tests/CliRun.h"
#include "app/fleet/BoxTraceName.h"
#include "app/fleet/LogSaveTurns.h"
#include "app/fleet/PassReportJson.h"
#include "app/pass/PassProtection.h"
#include "app/pass/tests/TestSupport.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "device/ReleaseNumber.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/Text.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"
#include "transfer/Crc32.h"
#include "transfer/UpdateImage.h"

namespace {

// Builds a simulated box from its serial alone: the path is the serial behind a fixed prefix, so
// boxes with different serials get different paths, and a test that wants one serial under two
// paths must add a suffix itself (as OneBoxListedUnderTwoPaths does). `departureMs` goes to the
// config unchanged; the default 3000 holds unless a test passes its own, as the
// overlapping-windows test does with 1000, 2500, 4000 and 3000.
sim::BoxConfig Box(const std::wstring& serial, uint32_t departureMs = 3000) {
    sim::BoxConfig config;
    config.path = L"sim:1209:0001:" + serial;
    config.serialNumber = serial;
    config.departureMs = departureMs;
    return config;
}

// Each test gets a fresh virtual clock, working folder, test images and sleep guard. Every run
// goes through RunCli with this fixture's guard, so the arguments are all that differs between
// runs.
class SeveralBoxesTest : public ::testing::Test {
protected:
    // The arguments are moved into RunCli; a test that needs them afterwards keeps its own copy.
    CliRun Run(std::vector<std::string> arguments) {
        ToolHooks hooks;
        hooks.sleepGuard = &guard;
        return RunCli(std::move(arguments), hooks);
    }

    // Members are built in this order and destroyed in reverse, so the virtual clock is the first
    // made and the last gone, around the folder, images and guard of the test.
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    TestImages images;
    GrantingSleepGuard guard;
};

// A box holds the update when all of these match: its main program, the FPGA image at flash offset
// 0, the SPIROM image at 0x200000, and register 17 at 1. `name` goes into each failure message to
// tell which box fell short when several are checked in one test.
void ExpectHoldsTheImages(const sim::SimBox& box, const TestImages& images, const std::string& name) {
    EXPECT_EQ(box.McuMainProgram(), images.main) << name;
    EXPECT_EQ(box.Flash(0, static_cast<uint32_t>(images.fpga.size())), images.fpga) << name;
    EXPECT_EQ(box.Flash(0x200000, static_cast<uint32_t>(images.spirom.size())), images.spirom) << name;
    EXPECT_EQ(box.I2cRegister(17), 1) << name;  // the release's patch
}

// Writes a release into registers 16 to 19 in the order target, patch, minor, major. This is the
// same layout the release test sets by hand, where 17, 0, 0, 1 reads as release 1.0.0.
void SetRelease(sim::SimBox& box, const ReleaseNumber& release) {
    box.SetI2cRegister(16, release.target);
    box.SetI2cRegister(17, release.patch);
    box.SetI2cRegister(18, release.minor);
    box.SetI2cRegister(19, release.major);
}

// The line of the report that holds `part`; empty when none does.
std::string ReportLineWith(const std::string& report, const std::string& part) {
    // The search is for the first place `part` occurs; a later line holding it too is never
    // returned.
    const size_t at = report.find(part);
    if (at == std::string::npos) return {};
    // When no line break comes before `at`, rfind gives npos and npos + 1 wraps to 0, so the first
    // line starts at the beginning. Example: in "a\nbc\n" with part "c", at is 3, start is 2, the
    // next break is at 4, and the result is "bc".
    const size_t start = report.rfind('\n', at) + 1;
    // On the last line with no break after it, find gives npos and substr takes the rest of the
    // text.
    return report.substr(start, report.find('\n', at) - start);
}

// Three boxes; the middle one gets a CRC error in the FPGA stage. The others must still be
// updated, and the failure must show only in the failing box's own log, lines and report row.
TEST_F(SeveralBoxesTest, OneFailingBoxFailsAloneWithItsOwnLogAndReport) {
    sim::ScopedSimBus bus;
    sim::SimBox& first = bus->AddBox(Box(L"SN0001"));
    sim::SimBox& failing = bus->AddBox(Box(L"SN0002"));
    sim::SimBox& third = bus->AddBox(Box(L"SN0003"));
    failing.AddFault(sim::Fault{.code = 105, .stat = 3, .occurrence = 0, .kind = sim::FaultKind::CrcError});

    const CliRun run = Run({"--cli", "--all", "--report", "report.json"});

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    ExpectHoldsTheImages(first, images, "SN0001");
    ExpectHoldsTheImages(third, images, "SN0003");
    // Register 17 still 0: the failing box never reached the step that writes the release.
    EXPECT_EQ(failing.I2cRegister(17), 0);
    // A box that succeeds leaves no log file. Only the failing box gets its
    // ZEMKRUpdate-<serial>.log, and that file holds no other box's serial.
    EXPECT_FALSE(directory.Exists("ZEMKRUpdate-SN0001.log"));
    EXPECT_FALSE(directory.Exists("ZEMKRUpdate-SN0003.log"));
    const std::string log = directory.Read("ZEMKRUpdate-SN0002.log");
    EXPECT_TRUE(Contains(log, "SN0002")) << log;
    EXPECT_FALSE(Contains(log, "SN0001")) << log;
    // Lines without a terminal carry their box.
    EXPECT_TRUE(Contains(run.out, "[SN0002] Error: Updating FPGA.")) << run.out;
    EXPECT_TRUE(Contains(run.out, "[SN0001] Update succeeded.")) << run.out;
    EXPECT_TRUE(Contains(run.err, "[SN0002] The device log was appended to")) << run.err;
    // The summary: result, failed stage, versions before and after.
    EXPECT_TRUE(Contains(run.out, "Summary:")) << run.out;
    // Exactly two summary rows read as succeeded; the third is the failed box.
    EXPECT_EQ(Count(run.out, " succeeded "), 2u) << run.out;
    EXPECT_TRUE(Contains(run.out, "0.5.9 -> 0.5.10")) << run.out;

    const std::string report = directory.Read("report.json");
    // One row per box: three "serial" keys. The failing box's row also names the port it was told
    // by.
    EXPECT_EQ(Count(report, "\"serial\": "), 3u) << report;
    EXPECT_TRUE(Contains(report, "\"serial\": \"SN0002\", \"port\": \"2\"")) << report;
    EXPECT_TRUE(Contains(report, "\"result\": \"failed\", \"failedStage\": \"FPGA\"")) << report;
    EXPECT_EQ(Count(report, "\"result\": \"succeeded\", \"failedStage\": null"), 2u) << report;
    // Only the two boxes that got through have a release after, 1.0.1; the failed row's is not
    // counted here.
    EXPECT_EQ(Count(report, "\"releaseAfter\": \"1.0.1\""), 2u) << report;
    EXPECT_TRUE(Contains(report, "ZEMKRUpdate-SN0002.log\", ")) << report;
    // The run: this build's images, its start and end on the clock with the offset.
    char mainImage[160];
    std::snprintf(mainImage, sizeof mainImage,
                  "{\"name\": \"uCOM main program\", \"bytes\": %zu, \"crc32\": \"%08x\", \"version\": \"0.5.10\"}",
                  images.main.size(),
                  ~Crc32Update(0xFFFFFFFFu, images.main.data(), static_cast<int32_t>(images.main.size())));
    EXPECT_TRUE(Contains(report, mainImage)) << report;
    // The fixture never sets the local time, so the run starts at the virtual clock's own
    // 2026-12-17 09:30:00 at offset +00:00. Only "09:3" of the end is checked, which allows any
    // end within that ten-minute span.
    EXPECT_TRUE(Contains(report, "\"startTime\": \"2026-12-17T09:30:00+00:00\", \"endTime\": \"2026-12-17T09:3"))
        << report;
    // Each box: its mode and version apart, its own start and end.
    const std::string done = ReportLineWith(report, "\"serial\": \"SN0001\"");
    EXPECT_TRUE(Contains(done,
                         "\"modeBefore\": \"main program\", \"versionBefore\": \"0.5.9\", "
                         "\"modeAfter\": \"main program\", \"versionAfter\": \"0.5.10\""))
        << done;
    EXPECT_TRUE(Contains(done, "\"startTime\": \"2026-12-17T09:30:0")) << done;
    EXPECT_FALSE(Contains(done, "\"endTime\": null")) << done;
}

// The release read happens only with several boxes. A pass under --all reads IICR before its first
// LOAD, so the report can give the release before; a single-box pass with plain --cli sends no
// IICR before LOAD.
TEST_F(SeveralBoxesTest, TheReleaseNumberIsReadBeforeTheFirstChangeOnlyWithSeveralBoxes) {
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(Box(L"SN0001"));
    // These four writes are what SetRelease does, spelled out with the numbers of release 1.0.0.
    box.SetI2cRegister(16, 17);  // target, patch, minor, major: release 1.0.0
    box.SetI2cRegister(17, 0);
    box.SetI2cRegister(18, 0);
    box.SetI2cRegister(19, 1);
    const CliRun several = Run({"--cli", "--all", "--report", "r.json"});
    EXPECT_EQ(several.status, 0) << several.out << several.err;
    // The first request that changes the box (LOAD, code 14) comes after an IICR (code 1).
    const auto reports = box.ReceivedReports();
    // r[1] is taken as the request's code here. If no IICR were sent at all, firstIicr would be
    // end(), which is never less than a found LOAD, so the check below fails.
    const auto firstIicr = std::find_if(reports.begin(), reports.end(), [](const auto& r) { return r[1] == 1; });
    const auto firstLoad = std::find_if(reports.begin(), reports.end(), [](const auto& r) { return r[1] == 14; });
    ASSERT_NE(firstLoad, reports.end());
    EXPECT_LT(firstIicr, firstLoad);
    EXPECT_TRUE(Contains(directory.Read("r.json"), "\"releaseBefore\": \"1.0.0\", \"releaseAfter\": \"1.0.1\""))
        << directory.Read("r.json");

    // Forgets the first run's requests, so the checks below see only the single pass on the same
    // box, which now holds this release.
    box.ClearReceivedReports();
    const CliRun single = Run({"--cli"});
    EXPECT_EQ(single.status, 0) << single.out << single.err;
    const auto again = box.ReceivedReports();
    const auto load = std::find_if(again.begin(), again.end(), [](const auto& r) { return r[1] == 14; });
    // Between the start and the first LOAD of the single pass, no request has code 1.
    EXPECT_TRUE(std::none_of(again.begin(), load, [](const auto& r) { return r[1] == 1; }));
    // The box holds this release now, and the single pass still sends only
    // its own requests: one VER (the uCOM stage's) before LOAD, no mark.
    EXPECT_EQ(std::count_if(again.begin(), load, [](const auto& r) { return r[1] == 16; }), 1);
    // Over the whole single pass: four requests of code 2 and exactly one IICR, and that IICR
    // comes after LOAD by the check above.
    EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const auto& r) { return r[1] == 2; }), 4);
    EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const auto& r) { return r[1] == 1; }), 1);
}

// The case the mark is for: a box that holds this release and this main
// program, updated again, fails in the FPGA stage. It no longer reads as this
// release, so --status calls it unfinished and --skip-current updates it.
TEST_F(SeveralBoxesTest, ABoxThatFailsAfterItsMarkIsNotTakenForUpToDate) {
    // The box already reads as this release and holds this build's main program. Only the mark
    // made before the update can then tell a half-done box from a finished one.
    sim::ScopedSimBus bus;
    sim::BoxConfig config = Box(L"SN0001");
    // The box's main-program version is read from the build's own main image, so the two match.
    config.mainVersion = ImageVersion(UpdateImage{images.main.data(), static_cast<uint32_t>(images.main.size())});
    sim::SimBox& box = bus->AddBox(config);
    SetRelease(box, kThisRelease);
    box.AddFault(sim::Fault{.code = 105, .stat = 3, .occurrence = 0, .kind = sim::FaultKind::CrcError});

    const CliRun failed = Run({"--cli", "--all", "--trace", "wire.txt", "--report", "failed.json"});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_TRUE(Contains(failed.out, "[SN0001] Error: Updating FPGA.")) << failed.out;
    // After the failure, register 16 still holds the target code while 17 to 19 are zero. This is
    // the mark that --status and --skip-current later read.
    EXPECT_EQ(box.I2cRegister(16), kReleaseTarget);
    for (uint8_t reg = 17; reg <= 19; ++reg) EXPECT_EQ(box.I2cRegister(reg), 0) << int(reg);
    // The mark on the wire: IICW 17, 0, 0, 0 to registers 16..19, then the read-back.
    const std::string trace = directory.Read("wire-SN0001-1.txt");
    EXPECT_EQ(Count(trace, " OUT 0002"), 4u) << "the mark's writes; the release step never came";
    const std::string log = directory.Read("ZEMKRUpdate-SN0001.log");
    EXPECT_TRUE(Contains(log, "mark update started : target=17, ver 0.0.0")) << log;
    EXPECT_FALSE(Contains(log, "write release No")) << log;
    // The mark is logged before the uCOM stage starts, so it is on the box before anything else
    // changes.
    EXPECT_LT(log.find("mark update started"), log.find("uCOM update start.")) << log;
    // The release before is the one set at the start; the release after is null because the pass
    // never wrote it.
    EXPECT_TRUE(Contains(directory.Read("failed.json"), "\"releaseBefore\": \"1.0.1\", \"releaseAfter\": null"))
        << directory.Read("failed.json");

    // Runs without the fixture's hooks, since --status only reads the boxes.
    const CliRun status = RunCli({"--status"});
    EXPECT_TRUE(Contains(status.out, "\tupdate left unfinished\tyes (update left unfinished)\n")) << status.out;

    // With the faults cleared, --skip-current still updates the box, because its release now reads
    // 0.0.0 and no longer matches this release.
    box.ClearFaults();
    const CliRun again = Run({"--cli", "--all", "--skip-current", "--report", "again.json"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(Contains(again.out, "[SN0001] Update succeeded.")) << again.out;
    ExpectHoldsTheImages(box, images, "SN0001");
    EXPECT_TRUE(Contains(directory.Read("again.json"), "\"releaseBefore\": \"0.0.0\", \"releaseAfter\": \"1.0.1\""))
        << directory.Read("again.json");
}

// The mark is written but not read back. That box fails at the "update mark" stage before its
// update, with nothing else written; the other box on the bus is still updated.
TEST_F(SeveralBoxesTest, AMarkNotReadBackFailsThatBoxAloneBeforeItsUpdate) {
    sim::ScopedSimBus bus;
    sim::SimBox& marked = bus->AddBox(Box(L"SN0001"));
    SetRelease(marked, kThisRelease);
    // The second IICR is the mark's read-back.
    marked.AddFault(sim::Fault{.code = 1, .occurrence = 2, .kind = sim::FaultKind::NoAnswer});
    sim::SimBox& other = bus->AddBox(Box(L"SN0002"));

    const CliRun run = Run({"--cli", "--all", "--report", "report.json"});

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    ExpectHoldsTheImages(other, images, "SN0002");
    // An empty main program and erased-looking flash show that no image reached the marked box.
    EXPECT_TRUE(marked.McuMainProgram().empty());
    EXPECT_EQ(marked.Flash(0, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_TRUE(Contains(run.out, "[SN0001] Error: Marking the update.")) << run.out;
    const std::string report = directory.Read("report.json");
    EXPECT_TRUE(Contains(report, "\"result\": \"failed\", \"failedStage\": \"update mark\"")) << report;
    const std::string log = directory.Read("ZEMKRUpdate-SN0001.log");
    EXPECT_TRUE(Contains(log, "mark update started : not read back")) << log;
    // The log ends before the uCOM stage, so the update never began.
    EXPECT_FALSE(Contains(log, "uCOM update start.")) << log;
}

// --skip-current: a box that does not answer the release read is updated, its
// release before unknown (null, not an empty string); a box in its loader is
// not asked IICR before its update, so its log holds no IICR error.
TEST_F(SeveralBoxesTest, WithSkipCurrentABoxWithoutAReleaseReadIsUpdatedAndReportedNull) {
    // SN0001 answers no release read and is still updated. SN0002 is in its loader and is refused
    // without --recover, which makes the exit status 1.
    sim::ScopedSimBus bus;
    sim::SimBox& silent = bus->AddBox(Box(L"SN0001"));
    SetRelease(silent, kThisRelease);
    silent.AddFault(sim::Fault{.code = 1, .occurrence = 1, .kind = sim::FaultKind::NoAnswer});
    sim::BoxConfig loaderConfig = Box(L"SN0002");
    loaderConfig.mode = sim::Mode::Loader;
    sim::SimBox& loader = bus->AddBox(loaderConfig);
    SetRelease(loader, kThisRelease);

    const CliRun run = Run({"--cli", "--all", "--skip-current", "--report", "report.json"});

    EXPECT_EQ(run.status, 1) << run.out << run.err;  // the loader is refused without --recover
    ExpectHoldsTheImages(silent, images, "SN0001");
    const std::string report = directory.Read("report.json");
    // A release that could not be read is JSON null, never an empty string.
    EXPECT_TRUE(Contains(report, "\"releaseBefore\": null, \"releaseAfter\": \"1.0.1\"")) << report;
    EXPECT_FALSE(Contains(report, "\"releaseBefore\": \"\"")) << report;
    const std::string loaderLog = directory.Read("ZEMKRUpdate-SN0002.log");
    EXPECT_TRUE(Contains(loaderLog, "update failed because loader found.")) << loaderLog;
    EXPECT_FALSE(Contains(loaderLog, "IICR")) << loaderLog;
    // The loader box keeps the patch that SetRelease wrote, so no mark was written to it.
    EXPECT_EQ(loader.I2cRegister(17), kReleasePatch) << "a refused box is not marked";
}

// Two boxes with one serial on ports 1 and 2 are both updated, each named "serial @ port". They
// share one log file name, so their saves take turns and the file ends up with two whole logs.
TEST_F(SeveralBoxesTest, TwinsOnTwoPortsAreBothUpdatedAndTheirLogsAppendedInTurn) {
    sim::ScopedSimBus bus;
    sim::SimBox& one = bus->AddBox(Box(L"SN0007"), L"1");
    sim::SimBox& two = bus->AddBox(Box(L"SN0007"), L"2");
    sim::SimBox& other = bus->AddBox(Box(L"SN0008"), L"3");
    // Both twins fail at the release step, after a whole update: two whole logs in one file.
    for (sim::SimBox* twin : {&one, &two}) {
        twin->AddFault(sim::Fault{.code = 1, .occurrence = 0, .kind = sim::FaultKind::NoAnswer});
    }

    const CliRun run = Run({"--cli", "--all"});

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    for (sim::SimBox* twin : {&one, &two}) {
        EXPECT_EQ(twin->McuMainProgram(), images.main);
        EXPECT_EQ(twin->Flash(0, static_cast<uint32_t>(images.fpga.size())), images.fpga);
    }
    ExpectHoldsTheImages(other, images, "SN0008");
    EXPECT_TRUE(Contains(run.out, "[SN0007 @ 1] Error: Writing Release No.")) << run.out;
    EXPECT_TRUE(Contains(run.out, "[SN0007 @ 2] Error: Writing Release No.")) << run.out;
    EXPECT_TRUE(Contains(run.out, "[SN0008] Update succeeded.")) << run.out;
    const std::string log = directory.Read("ZEMKRUpdate-SN0007.log");
    // Each twin's log whole: its header, its FPGA and SPIROM stages, its last close.
    EXPECT_EQ(Count(log, "<< ZEMK R4 B, SN0007, "), 2u) << log;
    // Equal counts of Open and Close show that neither log was cut short by the other's save.
    EXPECT_EQ(Count(log, "Close"), Count(log, "Open ")) << log;
    // No save gave up while waiting its turn at the shared file.
    EXPECT_FALSE(Contains(run.err, "could not be written")) << run.err;
}

// Same serial and same port "4": the bus cannot tell these two apart. Both are refused before any
// request reaches them, while SN0006 on port 5 is updated as usual.
TEST_F(SeveralBoxesTest, BoxesThatEvenThePortCannotTellApartAreBothRefusedUntouched) {
    sim::ScopedSimBus bus;
    sim::SimBox& one = bus->AddBox(Box(L"SN0005"), L"4");
    sim::SimBox& two = bus->AddBox(Box(L"SN0005"), L"4");
    sim::SimBox& other = bus->AddBox(Box(L"SN0006"), L"5");

    const CliRun run = Run({"--cli", "--all"});

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(one.ReceivedReports().empty());
    EXPECT_TRUE(two.ReceivedReports().empty());
    ExpectHoldsTheImages(other, images, "SN0006");
    EXPECT_EQ(Count(run.err, "Refused: another box on the bus has the same serial number"), 2u) << run.err;
    // The refusals show twice in the summary table as well as in the error text.
    EXPECT_EQ(Count(run.out, " refused "), 2u) << run.out;
}

// Same serial and port, but different paths through the ":if0" and ":if1" suffixes. This is one
// identity listed twice, and both entries are refused untouched; the report keeps each row apart
// by its path.
TEST_F(SeveralBoxesTest, OneBoxListedUnderTwoPathsIsRefusedUnderBoth) {
    sim::ScopedSimBus bus;
    // Two interfaces of one physical box: two paths, one identity (bus, port).
    sim::BoxConfig first = Box(L"SN0005");
    first.path += L":if0";
    sim::BoxConfig second = Box(L"SN0005");
    second.path += L":if1";
    sim::SimBox& one = bus->AddBox(first, L"4");
    sim::SimBox& two = bus->AddBox(second, L"4");
    sim::SimBox& other = bus->AddBox(Box(L"SN0006"), L"5");

    const CliRun run = Run({"--cli", "--all", "--report", "r.json"});

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(one.ReceivedReports().empty());
    EXPECT_TRUE(two.ReceivedReports().empty());
    ExpectHoldsTheImages(other, images, "SN0006");
    EXPECT_EQ(Count(run.err, "Refused: another box on the bus has the same serial number"), 2u) << run.err;
    const std::string report = directory.Read("r.json");
    EXPECT_EQ(Count(report, "\"result\": \"refused\""), 2u) << report;
    EXPECT_TRUE(Contains(report, ":if0\"")) << report;
    EXPECT_TRUE(Contains(report, ":if1\"")) << report;
}

// The four boxes leave the bus for 1000, 2500, 4000 and 3000 ms at each restart. On top of that,
// the fourth box's second LOAD answer (code 14) keeps it away for 40 s. Every pass must still wait
// for its own box and succeed.
TEST_F(SeveralBoxesTest, BoxesDepartingAndReturningInOverlappingWindowsAllSucceed) {
    sim::ScopedSimBus bus;
    std::vector<sim::SimBox*> boxes;
    // Each leaves the bus at every restart; the windows of the four overlap,
    // and one comes back only after the others have been found again.
    boxes.push_back(&bus->AddBox(Box(L"SN0011", 1000)));
    boxes.push_back(&bus->AddBox(Box(L"SN0012", 2500)));
    boxes.push_back(&bus->AddBox(Box(L"SN0013", 4000)));
    boxes.push_back(&bus->AddBox(Box(L"SN0014", 3000)));
    boxes[3]->AddFault(
        sim::Fault{.code = 14, .stat = 4, .occurrence = 1, .kind = sim::FaultKind::ReturnAfter, .delayMs = 40000});

    const CliRun run = Run({"--cli", "--all"});

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (size_t i = 0; i < boxes.size(); ++i) ExpectHoldsTheImages(*boxes[i], images, std::to_string(i));
    // Three restarts of each box (loader, main program, after the flash).
    // Lines say each part of every wait as it starts and how it ended.
    EXPECT_EQ(Count(run.out, "waiting for the box to restart: 0 s of "), 12u) << run.out;
    EXPECT_EQ(Count(run.out, "waiting for the box to come back as "), 12u) << run.out;
    EXPECT_EQ(Count(run.out, "the box is back as "), 12u) << run.out;
}

// Strictly UTF-8 (the decoder changes nothing) and no raw control character
// but the line ends, as JSON text must be.
void ExpectValidUtf8JsonText(const std::string& text) {
    // The round trip through the decoder gives back the same bytes only when nothing had to be
    // replaced, that is, when the text was already well-formed UTF-8.
    EXPECT_EQ(platform::ToUtf8(platform::FromUtf8(text)), text);
    for (const char c : text) {
        // Bytes of 0x80 and above pass this check as unsigned values; the UTF-8 check above covers
        // them.
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << "byte " << static_cast<int>(byte);
    }
}

// Four serials are named: one present, one Latin-1 with DEL, one cut mid-sequence, and the Latin-1
// one again. The report must be well-formed UTF-8 JSON, have three rows (the repeat counted once),
// and show every field of an absent box as null.
TEST_F(SeveralBoxesTest, TheReportIsUtf8JsonWithNullForWhatWasNeverReadAndEachAbsentSerialOnce) {
    sim::ScopedSimBus bus;
    bus->AddBox(Box(L"SN0001"));
    // Serial numbers given in another encoding, or cut, with DEL in one; one named twice.
    const std::string latin1 = "S\xfcN\x7f";
    const std::string cut = "SN\xe2\x82";
    const CliRun run = Run(
        {"--cli", "--serial", "SN0001", "--serial", latin1, "--serial", cut, "--serial", latin1, "--report", "r.json"});

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string report = directory.Read("r.json");
    ExpectValidUtf8JsonText(report);
    EXPECT_EQ(Count(report, "\"serial\": "), 3u) << report;
    EXPECT_EQ(Count(report, "\"result\": \"absent\""), 2u) << report;
    // Each ill-formed part is one U+FFFD; DEL is escaped.
    const std::string absent = ReportLineWith(report, "\"serial\": \"S\xef\xbf\xbdN\\u007f\"");
    // The row ends in a comma, so another row follows it in the boxes list.
    EXPECT_EQ(
        absent,
        "  {\"serial\": \"S\xef\xbf\xbdN\\u007f\", \"port\": null, \"devicePath\": null, \"started\": null, "
        "\"ended\": null, \"seconds\": null, \"result\": \"absent\", \"failedStage\": null, "
        "\"mainProgramBefore\": null, \"mainProgramAfter\": null, \"releaseBefore\": null, \"releaseAfter\": null, "
        "\"traceFile\": null, \"logFile\": null, \"startTime\": null, \"endTime\": null, \"modeBefore\": null, "
        "\"versionBefore\": null, \"modeAfter\": null, \"versionAfter\": null, \"failureReason\": null, "
        "\"nextStep\": null},")
        << report;
    // The cut "\xe2\x82" becomes a single U+FFFD, not one per byte.
    EXPECT_TRUE(Contains(report, "\"serial\": \"SN\xef\xbf\xbd\"")) << report;
    const std::string updated = ReportLineWith(report, "\"serial\": \"SN0001\"");
    EXPECT_TRUE(Contains(updated, "\"mainProgramBefore\": \"0.5.9\", \"mainProgramAfter\": \"0.5.10\"")) << updated;
    // A box that succeeds writes no log file, so its row names none.
    EXPECT_TRUE(Contains(updated, "\"logFile\": null")) << updated;
}

// One row of the exit-status table. `says` is searched in stdout and stderr together.
struct StatusRow {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* says;  // in stdout or stderr
};

class SeveralBoxesStatus : public SeveralBoxesTest, public ::testing::WithParamInterface<StatusRow> {};

// Every row runs against the same bus: SN0001 sound and SN0002 with an FPGA CRC fault. Only the
// arguments decide which boxes are chosen and which status comes back.
TEST_P(SeveralBoxesStatus, IsAsTheOutcomeSays) {
    sim::ScopedSimBus bus;
    bus->AddBox(Box(L"SN0001"));
    sim::SimBox& second = bus->AddBox(Box(L"SN0002"));
    second.AddFault(sim::Fault{.code = 105, .stat = 3, .occurrence = 0, .kind = sim::FaultKind::CrcError});
    const CliRun run = Run(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    EXPECT_TRUE(Contains(run.out + run.err, GetParam().says)) << run.out << run.err;
}

// Usage errors give 2 before anything is touched; no named box present gives 3; one absent or
// failing box gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cli, SeveralBoxesStatus,
    ::testing::Values(
        StatusRow{"AllSucceed", {"--cli", "--serial", "SN0001", "--all"}, 0, "[SN0001] Update succeeded."},
        StatusRow{"OneFails", {"--cli", "--all"}, 1, "[SN0002] Error: Updating FPGA."},
        StatusRow{"NamedBoxAbsent",
                  {"--cli", "--serial", "SN0001", "--serial", "SN0009"},
                  1,
                  "No ZEMK R4 B box with serial number SN0009 was found"},
        StatusRow{"NoNamedBoxPresent", {"--cli", "--serial", "SN0008", "--serial", "SN0009"}, 3, "None of the"},
        StatusRow{"AllWithoutCli", {"--all"}, 2, "--all needs --cli"},
        StatusRow{"SeveralSerialsWithoutCli", {"--serial", "A", "--serial", "B"}, 2, "more than once needs --cli"},
        StatusRow{"ReportForOneBox", {"--cli", "--report", "r.json"}, 2, "--report needs several boxes"},
        StatusRow{"SkipCurrentWithForce",
                  {"--cli", "--all", "--skip-current", "--force"},
                  2,
                  "--force cannot be combined with --skip-current"}),
    [](const ::testing::TestParamInfo<StatusRow>& row) { return std::string(row.param.name); });

// Nothing on the bus with --all gives status 3, not 1.
TEST_F(SeveralBoxesTest, AnEmptyBusIsStatus3) {
    sim::ScopedSimBus bus;
    const CliRun run = Run({"--cli", "--all"});
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(Contains(run.err, "No ZEMK R4 B box was found")) << run.err;
}

// --simulate=4 builds the boxes SIM0001 to SIM0004, and the fault names one of them. Only SIM0003
// fails, so only SIM0003 leaves a log file.
TEST_F(SeveralBoxesTest, SimulatedBoxesWithAFaultNamingOneOfThem) {
    const CliRun run = Run({"--cli", "--all", "--simulate=4", "--sim-box", "departure=500", "--sim-fault",
                            "SIM0003:FLW2.blockend@0#every=crc"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    for (const char* serial : {"SIM0001", "SIM0002", "SIM0004"}) {
        EXPECT_TRUE(Contains(run.out, std::string("[") + serial + "] Update succeeded.")) << run.out;
        EXPECT_FALSE(directory.Exists(std::string("ZEMKRUpdate-") + serial + ".log"));
    }
    EXPECT_TRUE(Contains(run.out, "[SIM0003] Error: Updating FPGA.")) << run.out;
    EXPECT_TRUE(directory.Exists("ZEMKRUpdate-SIM0003.log"));

    // A fault that names SIM0003 when only two boxes are simulated is a usage error, status 2,
    // found before any box is updated.
    const CliRun beyond = Run({"--cli", "--all", "--simulate=2", "--sim-fault", "SIM0003:VER=noanswer"});
    EXPECT_EQ(beyond.status, 2);
    EXPECT_TRUE(Contains(beyond.err, "there are 2 simulated boxes")) << beyond.err;
}

// Each box's trace name is the base name with its serial and port added. '/', ':' and the escape
// byte become '_' while dots stay: "../A:B\x1b" on port "1" gives "wire-.._A_B_-1.txt", and port
// "usb-1:2/3" gives "usb-1_2_3".
TEST_F(SeveralBoxesTest, EachBoxHasItsOwnTraceFileNamedSafely) {
    sim::ScopedSimBus bus;
    sim::SimBox& hostile = bus->AddBox(Box(L"../A:B\x1b"), L"1");
    sim::SimBox& plain = bus->AddBox(Box(L"SN0002"), L"usb-1:2/3");

    const CliRun run = Run({"--cli", "--all", "--trace", "wire.txt", "--report", "report.json"});

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Text from the box is escaped on the way to the output.
    EXPECT_FALSE(Contains(run.out, "\x1b")) << run.out;
    const std::string hostileTrace = directory.Read("wire-.._A_B_-1.txt");
    const std::string plainTrace = directory.Read("wire-SN0002-usb-1_2_3.txt");
    // Every request a box received is one " OUT " line in its own trace, so no request is missing
    // or written into the other box's file.
    EXPECT_EQ(Count(hostileTrace, " OUT "), hostile.ReceivedReports().size());
    EXPECT_EQ(Count(plainTrace, " OUT "), plain.ReceivedReports().size());
    // More than 100 requests, so the equal counts above are not trivially zero.
    EXPECT_GT(plain.ReceivedReports().size(), 100u);
    // The base name given to --trace is never written itself.
    EXPECT_FALSE(directory.Exists("wire.txt"));
    // Each box's row names its file.
    const std::string report = directory.Read("report.json");
    EXPECT_TRUE(Contains(report, "\"traceFile\": \"wire-.._A_B_-1.txt\"")) << report;
    EXPECT_TRUE(Contains(report, "\"traceFile\": \"wire-SN0002-usb-1_2_3.txt\"")) << report;
    // And the tool says where each went, in full, the box's name escaped.
    const std::filesystem::path here = std::filesystem::current_path();
    EXPECT_EQ(Count(run.out, "Trace of "), 2u) << run.out;
    EXPECT_TRUE(Contains(run.out, "Trace of SN0002: " + (here / "wire-SN0002-usb-1_2_3.txt").string() + "\n"))
        << run.out;
    // The hostile box's line is matched on its path alone, since its name is shown escaped.
    EXPECT_TRUE(Contains(run.out, ": " + (here / "wire-.._A_B_-1.txt").string() + "\n")) << run.out;
}

// Runs ToolMain directly with the third stream flag set to true, which this test treats as a
// terminal, unlike RunCli. argv ends in a null pointer after its three arguments, matching argc of
// 3.
TEST_F(SeveralBoxesTest, OnATerminalTheRowsAreRedrawnInPlaceWithTheBoxTextEscaped) {
    sim::ScopedSimBus bus;
    sim::SimBox& hostile = bus->AddBox(Box(L"A\x1b[2J"));
    sim::SimBox& plain = bus->AddBox(Box(L"SN0002"));
    std::string arguments[] = {"zemk-r4b-update", "--cli", "--all"};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), nullptr};
    std::ostringstream out, err;
    ToolHooks hooks;
    hooks.sleepGuard = &guard;
    const int status = ToolMain(3, argv, ToolStreams{out, err, true, {}}, {}, hooks);

    EXPECT_EQ(status, 0) << out.str() << err.str();
    ExpectHoldsTheImages(hostile, images, "hostile");
    ExpectHoldsTheImages(plain, images, "plain");
    const std::string shown = out.str();
    // The header and two rows; the second row is reached one line up, the first two.
    EXPECT_TRUE(Contains(shown, "\x1b[1A\r\x1b[2KSN0002 ")) << shown;
    EXPECT_TRUE(Contains(shown, "\x1b[2A\r\x1b[2KA\\x1B[2J ")) << shown;
    EXPECT_FALSE(Contains(shown, "A\x1b[2J")) << shown;
    // No event lines: the rows say it all, then the summary.
    EXPECT_FALSE(Contains(shown, "[SN0002] ")) << shown;
    EXPECT_TRUE(Contains(shown, "Summary:")) << shown;
    // A row moves with its percent, not with each of the stage's reports.
    const size_t redraws = Count(shown, "\x1b[1A\r\x1b[2KSN0002 ");
    EXPECT_LT(redraws, plain.ReceivedReports().size() / 4) << redraws << " redraws";
}

// "-serial-port" goes before the extension, and a pass number, when given, comes last as "-17".
// '\\' and ':' in the serial or port become '_'. A base name without an extension gets the text
// added at its end.
TEST(BoxTraceNameTest, AddsSerialPortAndAnyPassNumberBeforeTheExtension) {
    // Compared as paths: the folder's separator is the platform's.
    EXPECT_EQ(BoxTraceName(platform::PathFromText(L"dir/wire.txt"), L"SN1", L"2"),
              platform::PathFromText(L"dir/wire-SN1-2.txt"));
    EXPECT_EQ(BoxTraceName(platform::PathFromText(L"dir/wire.txt"), L"SN1", L"2", 17),
              platform::PathFromText(L"dir/wire-SN1-2-17.txt"));
    EXPECT_EQ(platform::PathText(BoxTraceName(platform::PathFromText(L"wire"), L"a\\b", L"c:d")), L"wire-a_b-c_d");
}

TEST(JsonStringTest, EscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(JsonString("a\"b\\c\x1b\n"), "\"a\\\"b\\\\c\\u001b\\u000a\"");
}

struct JsonStringRow {
    const char* name;
    std::string text;
    std::string json;
};

class JsonStringRows : public ::testing::TestWithParam<JsonStringRow> {};

TEST_P(JsonStringRows, IsValidUtf8WithEveryControlCharacterEscaped) {
    EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
}

const std::string kReplacement = "\xef\xbf\xbd";  // U+FFFD

// The rows show how ill-formed input is replaced. A cut sequence such as "\xe2\x82" is one U+FFFD.
// Bytes that can never begin a valid sequence here (overlong, surrogate, above U+10FFFF) give one
// U+FFFD each, so "\xed\xa0\x80" yields three. A quote after a bad byte is still escaped.
INSTANTIATE_TEST_SUITE_P(
    Rows, JsonStringRows,
    ::testing::Values(
        JsonStringRow{"Del", "a\x7f", "\"a\\u007f\""}, JsonStringRow{"Nul", std::string("a\0b", 3), "\"a\\u0000b\""},
        JsonStringRow{"WellFormed", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        JsonStringRow{"Latin1", "S\xfcN", "\"S" + kReplacement + "N\""},
        JsonStringRow{"StrayContinuation", "\x80z", "\"" + kReplacement + "z\""},
        JsonStringRow{"CutSequence", "\xe2\x82z", "\"" + kReplacement + "z\""},
        JsonStringRow{"CutAtTheEnd", "z\xf0\x9f\x98", "\"z" + kReplacement + "\""},
        JsonStringRow{"Overlong", "\xc0\xaf", "\"" + kReplacement + kReplacement + "\""},
        JsonStringRow{"Surrogate", "\xed\xa0\x80", "\"" + kReplacement + kReplacement + kReplacement + "\""},
        JsonStringRow{"AboveTheLastCodePoint", "\xf4\x90\x80\x80",
                      "\"" + kReplacement + kReplacement + kReplacement + kReplacement + "\""},
        JsonStringRow{"QuoteAfterABadByte", "\xff\"", "\"" + kReplacement + "\\\"\""}),
    [](const ::testing::TestParamInfo<JsonStringRow>& row) { return std::string(row.param.name); });

// The versions of a row as the report names them: null where never read, a
// version below 5000 the loader's, 5000 and above a main program's.
struct ReportVersionRow {
    const char* name;
    // Raw version numbers: the loader reads 4999 as "loader 0.4.999" and a main program reads 5000
    // as "0.5.0". Empty means never read.
    std::optional<uint32_t> before;
    std::optional<uint32_t> after;
    // Releases as read; BoxRelease{17, 1, 0, 0} is named "1.0.0".
    std::optional<BoxRelease> releaseBefore;
    std::optional<BoxRelease> releaseAfter;
    // The text the report must hold for the combined version and release fields.
    std::string fields;
    std::string apart;  // the mode and version of each side as fields of their own
};

class ReportVersions : public ::testing::TestWithParam<ReportVersionRow> {};

// Only the record's versions and releases are set; everything else keeps its default. No field may
// fall back to a "-" placeholder.
TEST_P(ReportVersions, AreNamedAsTheUpdateTellsLoaderFromMainProgram) {
    BoxPassRecord record;
    record.serial = "SN0001";
    record.result = BoxPassRecord::Result::Failed;
    record.versionBefore = GetParam().before;
    record.versionAfter = GetParam().after;
    record.releaseBefore = GetParam().releaseBefore;
    record.releaseAfter = GetParam().releaseAfter;
    const std::string report = PassReportJson(PassReportRun{}, {record});
    EXPECT_TRUE(Contains(report, GetParam().fields)) << report;
    EXPECT_TRUE(Contains(report, GetParam().apart)) << report;
    EXPECT_FALSE(Contains(report, "\"-\"")) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReportVersions,
    ::testing::Values(
        ReportVersionRow{"NeverRead",
                         {},
                         {},
                         {},
                         {},
                         "\"mainProgramBefore\": null, \"mainProgramAfter\": null, \"releaseBefore\": null, "
                         "\"releaseAfter\": null",
                         "\"modeBefore\": null, \"versionBefore\": null, \"modeAfter\": null, \"versionAfter\": null"},
        ReportVersionRow{"LoaderBelowTheBoundThenMainProgramAtIt",
                         4999,
                         5000,
                         {},
                         BoxRelease{17, 1, 0, 1},
                         "\"mainProgramBefore\": \"loader 0.4.999\", \"mainProgramAfter\": \"0.5.0\", "
                         "\"releaseBefore\": null, \"releaseAfter\": \"1.0.1\"",
                         "\"modeBefore\": \"loader\", \"versionBefore\": \"0.4.999\", \"modeAfter\": \"main program\", "
                         "\"versionAfter\": \"0.5.0\""},
        ReportVersionRow{"MainProgramAtTheBoundNotReadAfter",
                         5000,
                         {},
                         BoxRelease{17, 1, 0, 0},
                         {},
                         "\"mainProgramBefore\": \"0.5.0\", \"mainProgramAfter\": null, \"releaseBefore\": \"1.0.0\", "
                         "\"releaseAfter\": null",
                         "\"modeBefore\": \"main program\", \"versionBefore\": \"0.5.0\", \"modeAfter\": null, "
                         "\"versionAfter\": null"}),
    [](const ::testing::TestParamInfo<ReportVersionRow>& row) { return std::string(row.param.name); });

// A record with a start time and no result is "running". Its end and seconds are null, "started"
// has no offset, and "startTime" carries the offset.
TEST(PassReportJsonTest, APassStillRunningHasAStartAndNoEnd) {
    BoxPassRecord record;
    record.serial = "SN0001";
    // The last field is the UTC offset in minutes: 60 is written "+01:00", and -330 further down
    // is written "-05:30".
    record.startTime = platform::LocalTime{2026, 12, 17, 11, 5, 43, 60};
    PassReportRun run;
    run.startTime = platform::LocalTime{2026, 12, 17, 11, 5, 40, 60};
    const std::string report = PassReportJson(run, {record});
    EXPECT_TRUE(Contains(report,
                         "\"started\": \"2026-12-17T11:05:43\", \"ended\": null, \"seconds\": null, "
                         "\"result\": \"running\""))
        << report;
    EXPECT_TRUE(Contains(report, "\"startTime\": \"2026-12-17T11:05:43+01:00\", \"endTime\": null")) << report;
    // The run's own end is null too, and the comma and line break after it show this is the run's
    // line, not a box row.
    EXPECT_TRUE(Contains(report, "\"startTime\": \"2026-12-17T11:05:40+01:00\", \"endTime\": null,\n")) << report;
}

// The run's part: this build, the station's name (outside text, escaped as a
// box's), and times with the UTC offset on either side of Greenwich.
TEST(PassReportJsonTest, TellsTheBuildTheStationAndTheRunsTimes) {
    // Two images: one present, with its size, CRC and version, and SPIROM, which is not present
    // and so has every figure null. The host name carries quotes and a control byte to test the
    // escaping.
    PassReportRun run;
    EmbeddedImageFacts main{"uCOM main program"};
    main.present = true;
    main.size = 81920;
    main.crc32 = 0x0badf00d;
    // 5010 is written "0.5.10", and the CRC 0x0badf00d keeps its leading zero as eight hex digits.
    main.version = 5010;
    run.images = {main, EmbeddedImageFacts{"SPIROM"}};
    run.standInImages = true;
    run.hostName = "line \"3\"\x01";
    run.startTime = platform::LocalTime{2026, 12, 18, 9, 30, 0, 60};
    run.endTime = platform::LocalTime{2026, 12, 18, 4, 5, 6, -330};

    const std::string report = PassReportJson(run, {});

    // rfind(..., 0) == 0 checks that the report begins with this text.
    EXPECT_EQ(report.rfind("{\"schema\": 1, \"tool\": \"zemk-r4b-update\", \"toolVersion\": \"" +
                               std::string(kReleaseVersionText) + "\",\n",
                           0),
              0u)
        << report;
    char release[80];
    std::snprintf(release, sizeof release, "\"targetRelease\": {\"targetCode\": %u, \"version\": \"%u.%u.%u\"}",
                  kReleaseTarget, kReleaseMajor, kReleaseMinor, kReleasePatch);
    EXPECT_TRUE(Contains(report, release)) << report;
    EXPECT_TRUE(Contains(report,
                         "{\"name\": \"uCOM main program\", \"bytes\": 81920, \"crc32\": \"0badf00d\", "
                         "\"version\": \"0.5.10\"}"))
        << report;
    EXPECT_TRUE(Contains(report, "{\"name\": \"SPIROM\", \"bytes\": null, \"crc32\": null, \"version\": null}"))
        << report;
    EXPECT_TRUE(Contains(report, "\"standInImages\": true, \"hostName\": \"line \\\"3\\\"\\u0001\"")) << report;
    EXPECT_TRUE(
        Contains(report, "\"startTime\": \"2026-12-18T09:30:00+01:00\", \"endTime\": \"2026-12-18T04:05:06-05:30\""))
        << report;
    // With no boxes, the list is empty and the report ends with a line break.
    EXPECT_TRUE(Contains(report, "\"boxes\": []}\n")) << report;
    ExpectValidUtf8JsonText(report);
}

// Why a box failed and what to do next: outside words, escaped; null when not known.
TEST(PassReportJsonTest, AFailuresReasonAndNextStepAreTextOrNull) {
    BoxPassRecord failed;
    failed.serial = "SN0001";
    failed.result = BoxPassRecord::Result::Failed;
    failed.failureReason = "no answer to \"FLW2\" within 5 s";
    failed.nextStep = "run the update again";
    // The copy keeps the failed result; clearing both texts must give null, not an empty string.
    BoxPassRecord unexplained = failed;
    unexplained.serial = "SN0002";
    unexplained.failureReason.clear();
    unexplained.nextStep.clear();

    const std::string report = PassReportJson(PassReportRun{}, {failed, unexplained});

    EXPECT_TRUE(Contains(report,
                         "\"failureReason\": \"no answer to \\\"FLW2\\\" within 5 s\", "
                         "\"nextStep\": \"run the update again\"}"))
        << report;
    EXPECT_TRUE(Contains(report, "\"failureReason\": null, \"nextStep\": null}")) << report;
}

// With a 5000 ms limit, a second TakeTurn on a name already held waits exactly the limit on the
// virtual clock and then returns false. Another name is granted at once, and once EndTurn gives
// the name back it is granted again with no wait.
TEST(LogSaveTurnsTest, ASaveWaitsForTheFilesTurnForABoundedTime) {
    platform::ScopedVirtualClock clock;
    LogSaveTurns turns(5000);
    ASSERT_TRUE(turns.TakeTurn(L"x.log"));
    EXPECT_TRUE(turns.TakeTurn(L"y.log"));  // another file: at once
    const uint32_t start = platform::GetTickCount();
    EXPECT_FALSE(turns.TakeTurn(L"x.log"));
    EXPECT_EQ(platform::GetTickCount() - start, 5000u);
    turns.EndTurn(L"x.log");
    EXPECT_TRUE(turns.TakeTurn(L"x.log"));
    EXPECT_EQ(platform::GetTickCount() - start, 5000u);
}

// Two boxes that share a log file name save one after the other: each save
// gives the file's turn back when it ends, written or not, so the next save
// of that name does not wait for the limit.
class LogSaveTurnGivenBack : public SeveralBoxesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LogSaveTurnGivenBack, SoTheNextSaveOfTheNameDoesNotWait) {
    // true: the log file can be written; false: a folder with the log's name is made, so each save
    // fails.
    const bool writable = GetParam();
    sim::ScopedSimBus bus;
    bus->AddBox(Box(L"SN0007"), L"1");
    bus->AddBox(Box(L"SN0007"), L"2");
    // A folder under the log file's name makes each save fail, so the test also covers a failed
    // save giving back its turn.
    if (!writable) std::filesystem::create_directory(directory.Path() / "ZEMKRUpdate-SN0007.log");
    // Lists the two twins directly, apart from any update pass; each is opened and closed once
    // before its log is saved.
    CDeviceList list(kTargetProductId, L"ZEMKRUpdate");
    list.Enumerate();
    ASSERT_EQ(list.GetCount(), 2u);
    LogSaveTurns turns;  // the program's limit
    for (uint32_t i = 0; i < 2; ++i) {
        CDevice& twin = *list.GetAt(i);
        ASSERT_GE(twin.Open(), 0);
        twin.Close();
        const uint32_t start = platform::GetTickCount();
        const SaveLogResult saved = turns.Save(twin);
        EXPECT_EQ(saved.written, writable) << platform::ToUtf8(saved.reason);
        // Zero time passes on the virtual clock even for the second save of the same name: the
        // first gave its turn back whether it wrote or not.
        EXPECT_EQ(platform::GetTickCount() - start, 0u) << "save " << i;
    }
    if (writable) {
        EXPECT_EQ(Count(directory.Read("ZEMKRUpdate-SN0007.log"), "<< ZEMK R4 B, SN0007, "), 2u);
    }
}

// The test names read Written and Failed, after the parameter.
INSTANTIATE_TEST_SUITE_P(Saves, LogSaveTurnGivenBack, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "Written" : "Failed");
                         });

}  // namespace
