// --status in-process, on the virtual clock with the simulated bus: each box
// shown with its port, program, version and release number; the boxes hear
// VER and IICR and nothing else; a box another instance holds shows as busy.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/cli/tests/CliRun.h"
#include "app/cli/tests/SimBoxes.h"
#include "app/pass/tests/TestSupport.h"
#include "device/DeviceIds.h"
#include "device/DeviceList.h"
#include "platform/VirtualClock.h"
#include "sim/SimBus.h"
#include "transfer/UpdateImage.h"

namespace {

// The command codes as CodesReceived reports them. A status run may send only these two.
constexpr uint8_t kCodeVER = 16;
constexpr uint8_t kCodeIICR = 1;
// The last column names this build's release, so this text must follow that release.
const std::string kHeader = "serial\tport\tprogram\tprogram version\trelease No.\tneeds 1.0.1\n";

// Writes a release number where the IICR read finds it: target in register 16, then patch, minor
// and major in 17 to 19. SetRelease(box, 17, 4, 3, 2) is therefore shown as "4.3.2 (target 17)".
void SetRelease(sim::SimBox& box, uint8_t target, uint8_t major, uint8_t minor, uint8_t patch) {
    box.SetI2cRegister(16, target);
    box.SetI2cRegister(17, patch);
    box.SetI2cRegister(18, minor);
    box.SetI2cRegister(19, major);
}

// Each test gets a virtual clock, a working directory of its own (so a test can check that nothing
// was written) and a simulated bus on which RunCli finds the boxes.
class BoxStatusTest : public ::testing::Test {
protected:
    platform::ScopedVirtualClock clock;
    ScopedWorkingDirectory directory;
    sim::ScopedSimBus bus;
};

TEST_F(BoxStatusTest, ShowsEachBoxInBusOrderAndSendsOnlyVerAndIicr) {
    // Boxes get ports 1, 2, 3 in the order they are added, and --status lists them in that order.
    sim::SimBox& updated = bus->AddBox(Box(L"SN0001"));
    // This release number alone does not make the box current; its default main program, 0.5.9, is
    // not this build's.
    SetRelease(updated, 17, 1, 0, 1);
    sim::BoxConfig loaderConfig = Box(L"SN0002");
    loaderConfig.mode = sim::Mode::Loader;
    // The expected rows show versions split into three-digit parts: 1002 reads 0.1.2, and 1002003
    // below reads 1.2.3.
    loaderConfig.loaderVersion = 1002;
    sim::SimBox& loader = bus->AddBox(loaderConfig);
    sim::BoxConfig olderConfig = Box(L"SN0003");
    olderConfig.mainVersion = 1002003;
    sim::SimBox& older = bus->AddBox(olderConfig);
    SetRelease(older, 17, 4, 3, 2);

    const CliRun run = RunCli({"--status"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kHeader +
                           "SN0001\t1\tmain program\t0.5.9\t1.0.1 (target 17)\tyes\n"  // an older main program
                           "SN0002\t2\tloader\t0.1.2\t-\tyes (it runs its loader)\n"
                           "SN0003\t3\tmain program\t1.2.3\t4.3.2 (target 17)\tyes\n");
    // IICR is asked only of a box that answered VER with a main-program version.
    EXPECT_EQ(CodesReceived(updated), (std::vector<uint8_t>{kCodeVER, kCodeIICR}));
    EXPECT_EQ(CodesReceived(loader), (std::vector<uint8_t>{kCodeVER}));  // the loader serves no IICR
    EXPECT_EQ(CodesReceived(older), (std::vector<uint8_t>{kCodeVER, kCodeIICR}));
    // Nothing changed: the boxes run what they ran, and no log file was written.
    EXPECT_EQ(updated.RunningVersion(), 5009u);
    EXPECT_EQ(loader.GetMode(), sim::Mode::Loader);
    EXPECT_TRUE(std::filesystem::is_empty(directory.Path()));
}

TEST_F(BoxStatusTest, ABoxAnotherInstanceHoldsShowsAsBusyAndIsLeftAlone) {
    sim::SimBox& held = bus->AddBox(Box(L"SN0001"));
    sim::SimBox& free = bus->AddBox(Box(L"SN0002"));
    // The other instance: a device of the first box, open.
    CDeviceList list(kTargetProductId, L"ZEMKRUpdate");
    // This test's own device list stands for the other instance. Opening its first box takes that
    // box's lock before the run starts.
    list.Enumerate();
    ASSERT_EQ(list.GetCount(), 2u);
    const std::shared_ptr<CDevice> otherInstance = list.GetAt(0);
    ASSERT_GE(otherInstance->Open(), 0);

    const CliRun run = RunCli({"--status"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The held box shows "busy" with every other field a dash. The status is still 0, because a
    // busy box counts as read.
    EXPECT_EQ(run.out, kHeader +
                           "SN0001\t1\tbusy\t-\t-\t-\n"
                           "SN0002\t2\tmain program\t0.5.9\t0.0.0 (target 0)\tyes\n");
    // Nothing at all reaches the held box, not even VER, and the other instance keeps its handle
    // open.
    EXPECT_TRUE(held.ReceivedReports().empty());
    EXPECT_EQ(CodesReceived(free), (std::vector<uint8_t>{kCodeVER, kCodeIICR}));
    EXPECT_TRUE(otherInstance->IsOpen());
    otherInstance->Close();
}

// The mark a several-box pass writes before its first change (target 17,
// version 0.0.0) is shown for what it means; near misses are shown as read.
TEST_F(BoxStatusTest, ABoxHoldingTheMarkOfAnUpdateShowsItLeftUnfinished) {
    // Only target 17 with 0.0.0 is the mark. Each box after it differs in one part and is shown as
    // an ordinary release.
    SetRelease(bus->AddBox(Box(L"SN0001")), 17, 0, 0, 0);
    SetRelease(bus->AddBox(Box(L"SN0002")), 16, 0, 0, 0);
    SetRelease(bus->AddBox(Box(L"SN0003")), 17, 0, 0, 1);
    SetRelease(bus->AddBox(Box(L"SN0004")), 17, 255, 255, 255);

    const CliRun run = RunCli({"--status"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kHeader +
                           "SN0001\t1\tmain program\t0.5.9\tupdate left unfinished\tyes (update left unfinished)\n"
                           "SN0002\t2\tmain program\t0.5.9\t0.0.0 (target 16)\tyes\n"
                           "SN0003\t3\tmain program\t0.5.9\t0.0.1 (target 17)\tyes\n"
                           "SN0004\t4\tmain program\t0.5.9\t255.255.255 (target 17)\tyes\n");
}

// "needs" says what --skip-current would do with the box: the same rule.
TEST_F(BoxStatusTest, SaysWhichBoxesNeedThisBuildAsSkipCurrentDecidesIt) {
    TestImages images;
    struct Case {
        const wchar_t* serial;
        uint32_t mainVersion;  // 0: this build's main program
        uint8_t release[4];    // target, major, minor, patch
        const char* needs;
    };
    const Case cases[] = {
        {L"SN0001", 0, {17, 1, 0, 1}, "no (up to date)"},
        {L"SN0002", 1002003, {17, 1, 0, 1}, "yes"},  // this release, another main program
        {L"SN0003", 0, {17, 1, 0, 0}, "yes"},        // this main program, another release
        {L"SN0004", 0, {16, 1, 0, 1}, "yes"},        // another target
        {L"SN0005", 0, {17, 0, 0, 0}, "yes (update left unfinished)"},
    };
    for (const Case& test : cases) {
        sim::BoxConfig config = Box(test.serial);
        // A zero in the case stands for the version of the bundled update image, so that box runs
        // this build's main program.
        config.mainVersion = test.mainVersion != 0 ? test.mainVersion : ImageVersion(LoadUpdateImage(IDR_R4B_FIRMWARE));
        SetRelease(bus->AddBox(config), test.release[0], test.release[1], test.release[2], test.release[3]);
    }

    const CliRun status = RunCli({"--status"});
    EXPECT_EQ(status.status, 0) << status.err;
    // The same boxes then go through an update pass with --skip-current, so each row's needs
    // column can be checked against what the pass did.
    const CliRun skip = RunCli({"--cli", "--all", "--skip-current"});
    EXPECT_EQ(skip.status, 0) << skip.out << skip.err;
    for (const Case& test : cases) {
        // The serials are six ASCII characters, so copying them into a narrow string is enough to
        // search the output.
        const std::string serial(test.serial, test.serial + 6);
        const size_t row = status.out.find(serial + "\t");
        ASSERT_NE(row, std::string::npos) << status.out;
        const std::string line = status.out.substr(row, status.out.find('\n', row) - row);
        EXPECT_TRUE(line.ends_with(std::string("\t") + test.needs)) << line;
        // A box the pass left alone has a summary row with its serial followed by "up to date".
        // Only the rows whose needs begins with "no" may have one.
        const bool skipped = Contains(skip.out, "\n" + serial + " up to date ");  // its summary row
        EXPECT_EQ(skipped, std::string(test.needs).starts_with("no")) << serial << "\n" << skip.out;
    }
}

// Two interfaces of one physical box (two paths, one port) share its lock:
// the second is read only because the first was closed, its lock released,
// before it; a box held open meanwhile would show as busy.
TEST_F(BoxStatusTest, EachBoxIsClosedBeforeTheNextIsRead) {
    // Two interfaces of one box: the same serial on different paths, both on port 1. They
    // therefore share one lock.
    sim::BoxConfig first = Box(L"SN0001");
    first.path += L":if0";
    sim::BoxConfig second = Box(L"SN0001");
    second.path += L":if1";
    sim::SimBox& one = bus->AddBox(first, L"1");
    sim::SimBox& two = bus->AddBox(second, L"1");

    const CliRun run = RunCli({"--status"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kHeader +
                           "SN0001\t1\tmain program\t0.5.9\t0.0.0 (target 0)\tyes\n"
                           "SN0001\t1\tmain program\t0.5.9\t0.0.0 (target 0)\tyes\n");
    // Both interfaces were fully read, which is only possible if the first released the lock
    // before the second was opened.
    EXPECT_EQ(CodesReceived(one), (std::vector<uint8_t>{kCodeVER, kCodeIICR}));
    EXPECT_EQ(CodesReceived(two), (std::vector<uint8_t>{kCodeVER, kCodeIICR}));
}

// One way a box can fail to be read, with the row it must produce. `name` becomes the test's name.
struct UnreadRow {
    const char* name;
    std::vector<sim::Fault> faults;
    bool openFails;
    std::string row;
};

class UnreadBoxTest : public BoxStatusTest, public ::testing::WithParamInterface<UnreadRow> {};

// A box that cannot be read is shown as far as it could be; the others are
// shown all the same, and the status is 1.
TEST_P(UnreadBoxTest, IsShownAsFarAsReadAndTheStatusIs1) {
    sim::SimBox& box = bus->AddBox(Box(L"SN0001"));
    for (const sim::Fault& fault : GetParam().faults) box.AddFault(fault);
    // Makes opening the box's path fail. The row then has no port, because the read-only probe
    // fails as well.
    if (GetParam().openFails) bus->SetOpenFailure(box.Config().path, L"Permission denied");
    bus->AddBox(Box(L"SN0002"));

    const CliRun run = RunCli({"--status"});
    EXPECT_EQ(run.status, 1) << run.err;
    // The good box after the failed one is read and shown as usual.
    EXPECT_EQ(run.out, kHeader + GetParam().row + "SN0002\t2\tmain program\t0.5.9\t0.0.0 (target 0)\tyes\n");
    std::set<uint8_t> codes;
    for (uint8_t code : CodesReceived(box)) codes.insert(code);
    // Depending on where it failed, the failed box may have heard nothing, VER alone, or VER and
    // IICR; any other code is an error.
    EXPECT_TRUE(codes.empty() || codes == std::set<uint8_t>({kCodeVER}) ||
                codes == std::set<uint8_t>({kCodeVER, kCodeIICR}));
    if (GetParam().openFails) {
        EXPECT_TRUE(Contains(run.err, "The box SN0001 was found but could not be opened")) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnreadBoxTest,
    ::testing::Values(UnreadRow{"NoAnswerToVer",
                                {sim::Fault{.code = kCodeVER, .occurrence = 0, .kind = sim::FaultKind::NoAnswer}},
                                false,
                                "SN0001\t1\tno answer\t-\t-\t-\n"},
                      UnreadRow{"NoAnswerToIicr",
                                {sim::Fault{.code = kCodeIICR, .occurrence = 0, .kind = sim::FaultKind::NoAnswer}},
                                false,
                                "SN0001\t1\tmain program\t0.5.9\tno answer\t-\n"},
                      // The port of a box that did not open is asked of the bus, with a read handle.
                      UnreadRow{"NotOpened", {}, true, "SN0001\t-\tnot opened\t-\t-\t-\n"}),
    [](const ::testing::TestParamInfo<UnreadRow>& row) { return std::string(row.param.name); });

// With no box on the bus, nothing goes to out, not even the header, and the status is 3.
TEST_F(BoxStatusTest, NoBoxIsStatus3AndSerialNarrowsTheBoxesShown) {
    const CliRun none = RunCli({"--status"});
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(Contains(none.err, "No ZEMK R4 B box was found")) << none.err;

    bus->AddBox(Box(L"SN0001"));
    sim::SimBox& second = bus->AddBox(Box(L"SN0002"));
    // --serial narrows the bus to one box, so only SN0002 is listed and read.
    const CliRun one = RunCli({"--status", "--serial", "SN0002"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, kHeader + "SN0002\t2\tmain program\t0.5.9\t0.0.0 (target 0)\tyes\n");
    EXPECT_EQ(CodesReceived(second), (std::vector<uint8_t>{kCodeVER, kCodeIICR}));

    // A serial that matches no box also gives status 3, and the message names that serial.
    const CliRun absent = RunCli({"--status", "--serial", "SN0009"});
    EXPECT_EQ(absent.status, 3);
    EXPECT_TRUE(Contains(absent.err, "No ZEMK R4 B box with serial number SN0009")) << absent.err;
}

TEST_F(BoxStatusTest, SerialAndPortFromTheBoxAreEscaped) {
    // Control characters in the box's serial and port must reach out and err only as \x escapes,
    // never raw.
    sim::BoxConfig hostile = Box(L"SN\x1B]0;x\x07");
    hostile.path = L"sim:1209:0001:hostile";
    bus->AddBox(hostile, L"7\x1B[2J");
    const CliRun run = RunCli({"--status"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(Contains(run.out + run.err, "\x1B")) << run.out;
    EXPECT_EQ(run.out, kHeader + "SN\\x1B]0;x\\x07\t7\\x1B[2J\tmain program\t0.5.9\t0.0.0 (target 0)\tyes\n");
}

TEST_F(BoxStatusTest, TheBuiltInSimulatedBoxInItsLoader) {
    // The built-in simulated box, started in its loader, reports loader version 0.1.0 and shows no
    // release number.
    const CliRun run = RunCli({"--status", "--simulate", "--sim-box", "loader"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, kHeader + "SIM0001\t1\tloader\t0.1.0\t-\tyes (it runs its loader)\n");
}

struct StatusUsageRow {
    std::vector<std::string> arguments;
    std::string error;
};

class StatusUsageTest : public BoxStatusTest, public ::testing::WithParamInterface<StatusUsageRow> {};

// Combining --status with another mode is a usage error, status 2, and err names the conflicting
// option.
TEST_P(StatusUsageTest, IsAUsageError) {
    const CliRun run = RunCli(GetParam().arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Contains(run.err, GetParam().error)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StatusUsageTest,
    ::testing::Values(StatusUsageRow{{"--status", "--cli"}, "--status cannot be combined with --cli"},
                      StatusUsageRow{{"--list", "--status"}, "--status cannot be combined with --list"},
                      StatusUsageRow{{"--status", "--identify", "SN1"}, "--status cannot be combined with --identify"}),
    [](const ::testing::TestParamInfo<StatusUsageRow>& row) {
        // The row's name is its arguments, each followed by a space, passed through RowNameOf.
        std::string text;
        for (const std::string& argument : row.param.arguments) text += argument + " ";
        return RowNameOf(text);
    });

}  // namespace
