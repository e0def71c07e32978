// --doctor in-process on the simulated bus and the virtual clock, with a
// stand-in for the system's checks: each box's findings (listed, lock,
// program, loader, twins, refused open), what the machine adds (log folder,
// sleep inhibitor, the probe's own), the exit statuses, that a box hears VER
// and nothing else and only under its lock, and that no file is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/tests/CliRun.h"
#include "app/cli/tests/SimBoxes.h"
#include "app/doctor/DoctorReport.h"
#include "app/pass/PassProtection.h"
#include "app/pass/tests/TestSupport.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "platform/DoctorProbe.h"
#include "platform/VirtualClock.h"
#include "platform/tests/TemporaryFolder.h"
#include "sim/SimBus.h"

namespace {

// The code CodesReceived reports for a VER request; a box that was checked fully should list it
// and nothing else.
constexpr uint8_t kCodeVER = 16;
using Verdict = DoctorFinding::Verdict;

// The system's checks as a test sets them; it remembers what it was shown.
class FakeProbe final : public platform::DoctorProbe {
public:
    // One ok finding by default; it is the first line of kMachineOk.
    std::vector<DoctorFinding> system{{.check = "udev-rule", .found = "a rule stands in"}};
    // Empty means the folder takes files; otherwise this text is returned as the problem.
    std::string folderProblem;
    // The path of every box passed to CheckSystem, so a test can see which boxes the probe was
    // shown.
    std::vector<std::wstring> listedPaths;
    int folderChecks = 0;

    std::vector<DoctorFinding> CheckSystem(const std::vector<platform::HidDeviceInfo>& listed) override {
        for (const platform::HidDeviceInfo& info : listed) listedPaths.push_back(info.path);
        return system;
    }
    // Counts its calls and returns folderProblem whatever the folder.
    std::string FolderWriteProblem(const std::filesystem::path& /*folder*/) override {
        ++folderChecks;
        return folderProblem;
    }
};

// When grants is false, Acquire sets the reason and refuses; `asked` counts every call and `held`
// counts grants not yet given back.
class FakeSleepGuard final : public IPassSleepGuard {
public:
    bool grants = true;
    int held = 0;  // taken and not given back
    int asked = 0;
    bool Acquire(std::wstring* reason) override {
        ++asked;
        if (!grants) {
            if (reason != nullptr) *reason = L"no logind here";
            return false;
        }
        ++held;
        return true;
    }
    // Never drops below zero, so a Release with nothing held leaves `held` at 0.
    void Release() override { held = held > 0 ? held - 1 : 0; }
};

class DoctorTest : public ::testing::Test {
protected:
    // Puts --doctor in front of the extra arguments and hands the fixture's guard and probe to the
    // run through the hooks.
    CliRun Doctor(std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), "--doctor");
        ToolHooks hooks;
        hooks.sleepGuard = &guard;
        hooks.doctorProbe = &probe;
        return RunCli(extra, hooks);
    }

    platform::ScopedVirtualClock clock;
    // The working directory is a scoped folder; tests check that it is still empty afterwards,
    // proving no log or other file was left.
    ScopedWorkingDirectory directory;
    sim::ScopedSimBus bus;
    FakeProbe probe;
    FakeSleepGuard guard;
};

// The machine's lines on an all-ok run, in the order they print: the probe's finding, log-folder
// for the current folder (no --log-dir), then sleep-inhibitor.
const std::string kMachineOk =
    "ok     udev-rule: a rule stands in\n"
    "ok     log-folder: the current folder takes the device logs\n"
    "ok     sleep-inhibitor: the machine can be kept awake during an update (taken and given back)\n";

// A healthy box: status 0, the box hears VER alone, its running version stays 5009 (shown as
// 0.5.9), the guard is asked once and given back, and no file is made.
TEST_F(DoctorTest, AHealthyBoxHearsOnlyVerAndNothingBlocks) {
    sim::SimBox& box = bus->AddBox(Box(L"SN0001"));
    const CliRun run = Doctor();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, kMachineOk +
                           "ok     listed SN0001 at 1: sim:1209:0001:SN0001, input reports 128 bytes, output reports "
                           "128 bytes\n"
                           "ok     box-lock SN0001 at 1: opened; no other instance holds the box\n"
                           "ok     program SN0001 at 1: runs its main program 0.5.9\n"
                           "Nothing blocks an update.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(CodesReceived(box), (std::vector<uint8_t>{kCodeVER}));
    EXPECT_EQ(box.RunningVersion(), 5009u);
    EXPECT_EQ(probe.listedPaths, (std::vector<std::wstring>{L"sim:1209:0001:SN0001"}));
    EXPECT_EQ(guard.asked, 1);
    EXPECT_EQ(guard.held, 0);  // given back
    EXPECT_TRUE(std::filesystem::is_empty(directory.Path()));
}

// One parameter row: the box setup chosen by name, the BLOCKS line expected for it, text expected
// in its fix, and whether it should hear VER.
struct BoxRow {
    const char* name;
    std::string finding;  // the line expected in the output
    std::string fixPart;  // in the fix lines after it; empty: none expected
    bool hearsVer;        // the box is sent VER (and nothing else); else nothing
};

class DoctorBoxTest : public DoctorTest, public ::testing::WithParamInterface<BoxRow> {};

// Each box that cannot be updated blocks (status 1), with its fix on the
// lines after it; the healthy box beside it is checked all the same.
TEST_P(DoctorBoxTest, BlocksWithItsFix) {
    // The row's name picks which setup below applies; only one applies per row.
    const std::string name = GetParam().name;
    sim::BoxConfig config = Box(L"SN0001");
    if (name == "Loader") {
        config.mode = sim::Mode::Loader;
        config.loaderVersion = 1002;
    }
    if (name == "UnknownVersion") config.mainVersion = 0x80000001u;  // reads negative: no loader
    // The box under test sits on port "1"; the healthy one added later sits on "2".
    sim::SimBox& box = bus->AddBox(config, L"1");
    std::unique_ptr<sim::SimBox*> twin;
    // A twin with the same config and the same port cannot be told apart from the first box; the
    // pointer exists only in the Twins row, so `if (twin)` below tells the rows apart.
    if (name == "Twins") twin = std::make_unique<sim::SimBox*>(&bus->AddBox(config, L"1"));
    // A fault on the VER code keeps the box from answering it, which the row's finding expects.
    if (name == "NoAnswerToVer") box.AddFault(sim::Fault{.code = kCodeVER, .occurrence = 0});
    if (name == "OpenRefused") {
        // The bus refuses to open this path with a permission error, so no request reaches the
        // box.
        bus->SetOpenFailure(config.path, L"Permission denied", platform::HidOpenError::PermissionDenied);
    }
    std::shared_ptr<CDevice> otherInstance;
    // Another device list opens the box first and holds its lock, so --doctor finds the lock taken
    // and must send nothing.
    if (name == "HeldByAnotherInstance") {
        CDeviceList list(kTargetProductId, L"ZEMKRUpdate");
        list.Enumerate();
        otherInstance = list.GetAt(0);
        ASSERT_GE(otherInstance->Open(), 0);
    }
    // A second, healthy box is added so the test also shows that one blocked box does not stop the
    // others being checked.
    sim::SimBox& healthy = bus->AddBox(Box(L"SN0002"), L"2");

    const CliRun run = Doctor();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const size_t line = run.out.find(GetParam().finding);
    ASSERT_NE(line, std::string::npos) << run.out;
    // Every row's expected finding has to be a BLOCKS line, or the indented-fix check after it
    // would mean nothing.
    ASSERT_EQ(GetParam().finding.rfind("BLOCKS ", 0), 0u);
    const size_t next = run.out.find('\n', line) + 1;
    // The text from the line after the finding up to the next ok line, or to the end, must start
    // indented and hold the row's fix part.
    const std::string after = run.out.substr(next, run.out.find("\nok ", next) - next);
    EXPECT_EQ(after.rfind("       ", 0), 0u) << "no indented fix after the finding:\n" << run.out;
    EXPECT_NE(after.find(GetParam().fixPart), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ok     program SN0002 at 2: runs its main program 0.5.9\n"), std::string::npos) << run.out;
    // Each twin blocks: neither is the one box a pass could choose.
    EXPECT_NE(run.out.find(twin ? "2 findings block an update" : "1 finding blocks an update"), std::string::npos)
        << run.out;
    // The box hears VER alone, or nothing when the row says the lock, the open or the twin stopped
    // the check first.
    EXPECT_EQ(CodesReceived(box), GetParam().hearsVer ? std::vector<uint8_t>{kCodeVER} : std::vector<uint8_t>{});
    if (twin) {
        EXPECT_TRUE((*twin)->ReceivedReports().empty());
    }
    EXPECT_EQ(CodesReceived(healthy), (std::vector<uint8_t>{kCodeVER}));
    // The box's mode is the one it was configured with: a loader stays a loader.
    EXPECT_EQ(box.GetMode(), config.mode);  // nothing changed
    // The other instance still holds the box after --doctor, so the doctor never took it over; it
    // is closed here before the folder check.
    if (otherInstance) {
        EXPECT_TRUE(otherInstance->IsOpen());
        otherInstance->Close();
    }
    EXPECT_TRUE(std::filesystem::is_empty(directory.Path()));
}

// In the OpenRefused row the fix part is twenty characters of HidAccessRemedy from offset 8, so
// the row follows that remedy text if it changes.
INSTANTIATE_TEST_SUITE_P(
    Rows, DoctorBoxTest,
    ::testing::Values(
        BoxRow{"Loader",
               "BLOCKS loader SN0001 at 1: the box runs its loader (version 0.1.2): an earlier update was cut off; a "
               "plain update refuses it\n",
               "zemk-r4b-update --cli --recover --serial SN0001", true},
        BoxRow{"UnknownVersion",
               "BLOCKS program SN0001 at 1: the box answered VER with 2147483649, no version this tool knows\n",
               "check that the box is a ZEMK R4 B", true},
        BoxRow{"HeldByAnotherInstance",
               "BLOCKS box-lock SN0001 at 1: another instance holds the box: ", "let the other instance finish", false},
        BoxRow{"OpenRefused",
               "BLOCKS hid-open SN0001 at 1: could not be opened: permission denied: Permission denied\n",
               platform::HidAccessRemedy().substr(8, 20), false},
        BoxRow{"NoAnswerToVer", "BLOCKS program SN0001 at 1: opened, but the box did not answer VER\n",
               "unplug the box", true},
        BoxRow{"Twins",
               "BLOCKS indistinguishable SN0001 at 1: another box on the bus has the same serial number and no port "
               "tells them apart",
               "unplug every box with serial number SN0001 but one", false}),
    [](const ::testing::TestParamInfo<BoxRow>& row) { return std::string(row.param.name); });

// One parameter row for a machine-wide finding: the arguments after --doctor, a line expected
// among the findings, and the exit status expected.
struct MachineRow {
    const char* name;
    std::vector<std::string> arguments;  // after --doctor
    std::string line;                    // expected among the findings
    int status;
};

class DoctorMachineTest : public DoctorTest, public ::testing::WithParamInterface<MachineRow> {};

// What the machine adds: a note leaves the status 0, a block makes it 1.
TEST_P(DoctorMachineTest, FindingAndStatus) {
    const std::string name = GetParam().name;
    // A blocking probe finding with a two-line fix, which prints as two indented lines before
    // log-folder.
    if (name == "ProbeBlocks") {
        probe.system = {
            {.check = "udev-rule", .verdict = Verdict::Blocks, .found = "none", .fix = "install it\nreload"}};
    }
    if (name == "ProbeNotes") probe.system = {{.check = "autosuspend", .verdict = Verdict::Note, .found = "auto"}};
    if (name == "NoSleepInhibitor") guard.grants = false;
    // Both rows share the same problem text: without --log-dir it is only a note, while with
    // --log-dir "." it blocks.
    if (name == "CurrentFolderNotWritable" || name == "LogDirNotWritable")
        probe.folderProblem = "this user may not create files in it";
    sim::SimBox& box = bus->AddBox(Box(L"SN0001"));

    const CliRun run = Doctor(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    EXPECT_NE(run.out.find(GetParam().line), std::string::npos) << run.out;
    EXPECT_EQ(CodesReceived(box), (std::vector<uint8_t>{kCodeVER}));
    // The guard is given back whatever the verdict, including when it refused.
    EXPECT_EQ(guard.held, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DoctorMachineTest,
    ::testing::Values(
        MachineRow{"ProbeBlocks", {}, "BLOCKS udev-rule: none\n       install it\n       reload\nok     log-folder", 1},
        MachineRow{"ProbeNotes", {}, "note   autosuspend: auto\nok     log-folder", 0},
        MachineRow{"NoSleepInhibitor",
                   {},
                   "note   sleep-inhibitor: cannot keep the machine awake (no logind here); updates still run",
                   0},
        MachineRow{"CurrentFolderNotWritable",
                   {},
                   "note   log-folder: the current folder this user may not create files in it; a device log that "
                   "cannot be saved is printed instead\n",
                   0},
        MachineRow{"LogDirMissing",
                   {"--log-dir", "no-such-folder"},
                   "BLOCKS log-folder: no-such-folder cannot be opened: ",
                   1},
        MachineRow{"LogDirNotWritable",
                   {"--log-dir", "."},
                   "BLOCKS log-folder: . this user may not create files in it\n       name a folder this user can "
                   "write: --log-dir DIR\n",
                   1}),
    [](const ::testing::TestParamInfo<MachineRow>& row) { return std::string(row.param.name); });

// With no box the machine's lines still print but no summary does; the no-box line goes to err and
// the status is 3. A --serial that matches no listed box gives status 3 as well.
TEST_F(DoctorTest, NoBoxIsStatus3AfterTheMachinesChecks) {
    const CliRun none = Doctor();
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.out, kMachineOk);
    EXPECT_NE(none.err.find("No ZEMK R4 B box was found"), std::string::npos) << none.err;

    bus->AddBox(Box(L"SN0001"));
    const CliRun absent = Doctor({"--serial", "SN0009"});
    EXPECT_EQ(absent.status, 3);
    EXPECT_NE(absent.err.find("No ZEMK R4 B box with serial number SN0009"), std::string::npos) << absent.err;
}

// --serial SN0001 leaves the loader box SN0002 out: it is not reported, hears nothing and so
// cannot block.
TEST_F(DoctorTest, SerialNarrowsTheBoxesChecked) {
    sim::SimBox& first = bus->AddBox(Box(L"SN0001"));
    sim::BoxConfig loader = Box(L"SN0002");
    loader.mode = sim::Mode::Loader;
    sim::SimBox& second = bus->AddBox(loader);
    const CliRun run = Doctor({"--serial", "SN0001"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("SN0002"), std::string::npos) << run.out;
    EXPECT_EQ(CodesReceived(first), (std::vector<uint8_t>{kCodeVER}));
    EXPECT_TRUE(second.ReceivedReports().empty());
}

// The built-in simulated bus: the system's checks are left out, the rest runs.
TEST(DoctorSimulateTest, TheBuiltInBoxIsHealthyAndInItsLoaderNamesRecover) {
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    FakeSleepGuard guard;
    ToolHooks hooks;
    hooks.sleepGuard = &guard;
    const CliRun healthy = RunCli({"--doctor", "--simulate"}, hooks);
    EXPECT_EQ(healthy.status, 0) << healthy.out << healthy.err;
    EXPECT_EQ(healthy.out.rfind("note   platform: not checked: simulated bus", 0), 0u) << healthy.out;
    EXPECT_NE(healthy.out.find("ok     program SIM0001 at 1: runs its main program"), std::string::npos) << healthy.out;

    const CliRun loader = RunCli({"--doctor", "--simulate=2", "--sim-box", "SIM0002:loader"}, hooks);
    EXPECT_EQ(loader.status, 1) << loader.out << loader.err;
    EXPECT_NE(loader.out.find("BLOCKS loader SIM0002 at 2: the box runs its loader"), std::string::npos) << loader.out;
    EXPECT_NE(loader.out.find("       zemk-r4b-update --cli --recover --serial SIM0002"), std::string::npos)
        << loader.out;
    EXPECT_TRUE(std::filesystem::is_empty(directory.Path()));

    // The fix calls the tool by the name of the program that runs it.
    hooks.program = "zemk-r4b-update-cli";
    const CliRun console = RunCli({"--doctor", "--simulate", "--sim-box", "loader"}, hooks);
    EXPECT_EQ(console.status, 1) << console.out << console.err;
    EXPECT_NE(console.out.find("       zemk-r4b-update-cli --cli --recover --serial SIM0001"), std::string::npos)
        << console.out;
}

// The system's own write check of a folder: a folder that takes files says
// so and is left as it was (on Windows a file of a unique name is made and
// the system deletes it on close); a missing folder is named as a problem.
TEST(DoctorFolderCheckTest, TheSystemsCheckLeavesNothingBehind) {
    // The probe here is the real one for this platform, not FakeProbe, so its own write check is
    // what is tested.
    testing_support::TemporaryFolder folder("zemk-doctor-folder");
    const std::unique_ptr<platform::DoctorProbe> probe = platform::MakeDoctorProbe(kMakerVendorId, kTargetProductId);
    EXPECT_EQ(probe->FolderWriteProblem(folder.Path()), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    const std::string missing = probe->FolderWriteProblem(folder.Path() / "missing");
    EXPECT_TRUE(missing.starts_with("this user")) << missing;
}

struct UsageRow {
    std::vector<std::string> arguments;
    std::string error;  // empty: accepted
};

class DoctorUsageTest : public ::testing::TestWithParam<UsageRow> {};

// Only the parsing is checked for accepted rows; a refused row also runs in full and must exit 2
// with the error on err and nothing on out.
TEST_P(DoctorUsageTest, RefusedBesideOptionsWhereItHasNoMeaning) {
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.begin(), "--doctor");
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    EXPECT_EQ(parsed.error, GetParam().error);
    if (!GetParam().error.empty()) {
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(GetParam().error), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The first four rows are accepted; the rest pair --doctor with an option that acts on a box,
// repeat --serial, or repeat --doctor itself.
INSTANTIATE_TEST_SUITE_P(
    Rows, DoctorUsageTest,
    ::testing::Values(UsageRow{{}, ""}, UsageRow{{"--serial", "SN1"}, ""}, UsageRow{{"--log-dir", "logs"}, ""},
                      UsageRow{{"--simulate=3", "--sim-box", "loader", "--sim-fault", "VER@1"}, ""},
                      UsageRow{{"--cli"}, "--doctor cannot be combined with --cli (--doctor only looks)"},
                      UsageRow{{"--status"}, "--doctor cannot be combined with --status (--doctor only looks)"},
                      UsageRow{{"--list"}, "--doctor cannot be combined with --list (--doctor only looks)"},
                      UsageRow{{"--identify", "SN1"},
                               "--doctor cannot be combined with --identify (--doctor only looks)"},
                      UsageRow{{"--recover"}, "--doctor cannot be combined with --recover (--doctor only looks)"},
                      UsageRow{{"--trace", "t.txt"}, "--doctor cannot be combined with --trace (--doctor only looks)"},
                      UsageRow{{"--all"}, "--doctor cannot be combined with --all (--doctor only looks)"},
                      UsageRow{{"--watch"}, "--doctor cannot be combined with --watch (--doctor only looks)"},
                      UsageRow{{"--serial", "A", "--serial", "B"},
                               "--doctor cannot be combined with --serial more than once (--doctor only looks)"},
                      UsageRow{{"--sim-replay", "t.txt", "--simulate"},
                               "--doctor cannot be combined with --sim-replay (--doctor only looks)"},
                      UsageRow{{"--doctor"}, "option '--doctor' given twice"}));

// The help text lists --doctor with its one-line summary and explains its exit statuses.
TEST(DoctorHelpTest, HelpNamesIt) {
    const std::string usage = UsageText("zemk-r4b-update");
    EXPECT_NE(usage.find("\n  --doctor           check why a box would not update"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--doctor: 0 nothing blocks an update, 1 something"), std::string::npos);
}

}  // namespace
