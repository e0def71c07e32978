// The Linux checks of --doctor on a fake sysfs tree, /dev folder and udev
// rules folders, with the seat session, the group database and the
// process's groups set by each case: why a node is refused and the fix for
// each reason, the rule found, hidden or missing, the USB power setting and
// the lock folder. Access is decided by the system as an unprivileged user.
#include "platform/linux/DoctorProbe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/linux/tests/AsUnprivilegedUser.h"
#include "platform/linux/tests/FakeHidrawTree.h"
#include "platform/tests/TemporaryFolder.h"

namespace platform::doctor {
namespace {

namespace fs = std::filesystem;
using hidraw::fake::FakeHidrawTree;
using hidraw::fake::FakeInterface;
using Verdict = DoctorFinding::Verdict;

// The box's IDs as the fake node and the rules carry them; found texts echo them as 1209:0001, and
// a rule naming product 0002 does not count.
constexpr uint16_t kVendor = 0x1209;
constexpr uint16_t kProduct = 0x0001;
constexpr const char* kRuleName = "70-zemk-r4b.rules";
// A rule that both tags the node for seat access and gives it mode 0660 with group plugdev, so the
// access rows can test a seat session and group membership against one rule.
constexpr const char* kRuleLine =
    "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"1209\", ATTRS{idProduct}==\"0001\", TAG+=\"uaccess\", "
    "MODE=\"0660\", GROUP=\"plugdev\"\n";

// Makes any missing parent folders and replaces the file's content; the temporary stream is closed
// at the end of the statement, so the text is on disk before the path is returned. A failed write
// is not reported.
std::string Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    return file.string();
}

// A box on the fake bus, its node and the USB device above it, as sysfs lays
// them out: class/hidraw/hidrawN/device links into the USB device's folder.
class DoctorProbeTest : public ::testing::Test {
protected:
    // Builds the sysfs shape the probe walks up through: the hidraw3 device folder is moved under
    // a USB device folder, and a link is left in its old place. Each seam lambda reads the
    // fixture's fields when it is called, so a test may set those fields after construction.
    DoctorProbeTest() {
        tree.Add(FakeInterface{.index = 3,
                               .vendorId = kVendor,
                               .productId = kProduct,
                               .uniq = "SN0001",
                               .descriptor = hidraw::fake::BoxDescriptor()});
        const fs::path usbDevice = fs::path(tree.SysRoot()) / "devices/usb1/1-1";
        const fs::path hidDevice = usbDevice / "1-1:1.0/0003:1209:0001.0001";
        const fs::path link = fs::path(tree.SysRoot()) / "class/hidraw/hidraw3/device";
        fs::create_directories(hidDevice.parent_path());
        // Moves the device folder that Add made, with its uevent and report_descriptor, so the
        // link created next still leads readers to them.
        fs::rename(link, hidDevice);
        fs::create_directory_symlink(hidDevice, link);
        // An idVendor file is what marks this folder as the USB device;
        // AutosuspendIsANoteNeverABlock removes it to get "no USB device above hidraw3".
        Write(usbDevice / "idVendor", "1209\n");
        // "on" means autosuspend is off, which gives the Ok case by default.
        Write(usbDevice / "power/control", "on\n");
        // The tree's own temporary folder, which holds sys and dev; the rule folders go beside
        // them, so nothing outside the test folder is read.
        root = fs::path(tree.DevRoot()).parent_path();
        facts.vendorId = kVendor;
        facts.productId = kProduct;
        facts.sysfsRoot = tree.SysRoot();
        facts.devRoot = tree.DevRoot();
        // Order matters: a file of the rule's name in etc-rules hides the one in lib-rules, as the
        // MaskedByAnEarlierFolder row shows.
        facts.ruleFolders = {(root / "etc-rules").string(), (root / "lib-rules").string()};
        facts.rulePath = (root / "lib-rules" / kRuleName).string();  // where the build installs it
        facts.userName = [] { return std::string("bob"); };
        facts.hasSeatSession = [this] { return seat; };
        // Only plugdev is known, and only while plugdevExists holds; with it false the NoSuchGroup
        // row asks for groupadd. plugdevGid is 0 until SetNode sets it.
        facts.groupId = [this](const std::string& name) -> std::optional<unsigned> {
            if (name != "plugdev" || !plugdevExists) return std::nullopt;
            return plugdevGid;
        };
        // The group database says yes only for plugdev and only when the row sets inGroupDatabase;
        // InGroupNotInThisSession has this true while the process's groups lack plugdev.
        facts.userInGroupDatabase = [this](unsigned gid) { return gid == plugdevGid && inGroupDatabase; };
        facts.processGroups = [this] {
            // Group 1 is always listed, so the list is never empty; plugdev joins it only when
            // inProcessGroups is set.
            return inProcessGroups ? std::vector<unsigned>{1, plugdevGid} : std::vector<unsigned>{1};
        };
        // A fixed lock-folder finding, so these probe tests never touch a real runtime or home
        // folder.
        facts.lockFolder = [] { return DoctorFinding{.check = "lock-folder", .found = "stands in"}; };
    }

    // Writes to the same path as facts.rulePath, the second rule folder; RuleTest passes other
    // text to model broken or foreign rules.
    void InstallRule(const std::string& text = kRuleLine) { Write(root / "lib-rules" / kRuleName, text); }

    // The node's owner group and mode; the tree open to every user first.
    void SetNode(mode_t mode, bool groupIsPlugdev) {
        // Must come first: it sets every file, the node included, to 0644, and would undo the
        // chmod below if called after it.
        tree.LetEveryoneRead();
        struct stat node {};
        ASSERT_EQ(::stat(tree.NodePath(3).c_str(), &node), 0);
        // plugdev is made the node's own group, or a gid 1000 away from it: a node in group 1000
        // gives plugdevGid 1000 or 2000.
        plugdevGid = groupIsPlugdev ? node.st_gid : node.st_gid + 1000;
        ASSERT_EQ(::chmod(tree.NodePath(3).c_str(), mode), 0);
    }

    // Each call builds a new probe from facts, so changes to the tree or to the fixture's fields
    // between calls show up. The serial matches the fake node's uniq SN0001.
    std::vector<DoctorFinding> Check() {
        platform::HidDeviceInfo info;
        info.path = L"hid:1209:0001:SN0001/input0";
        info.serialNumber = L"SN0001";
        return MakeLinuxDoctorProbe(facts)->CheckSystem({info});
    }

    // On a miss it records a failure but returns a static placeholder, so callers can go on
    // comparing fields through a reference that stays valid.
    static const DoctorFinding& Find(const std::vector<DoctorFinding>& findings, const std::string& check) {
        for (const DoctorFinding& finding : findings) {
            if (finding.check == check) return finding;
        }
        static const DoctorFinding none{.check = "none"};
        ADD_FAILURE() << "no finding " << check;
        return none;
    }

    FakeHidrawTree tree;
    fs::path root;
    LinuxDoctorFacts facts;
    bool seat = false;
    bool plugdevExists = true;
    unsigned plugdevGid = 0;
    bool inGroupDatabase = false;
    bool inProcessGroups = false;
};

struct AccessRow {
    const char* name;
    bool rule;
    bool plugdevExists;
    bool nodeGroupIsPlugdev;
    mode_t mode;
    bool seat;
    bool inGroupDatabase;
    bool inProcessGroups;
    Verdict verdict;
    // Compared with ends_with; the start of the found text must be the node's path.
    std::string foundEnd;  // how the found line ends
    // Also decides whether a fix must be there at all: an empty fixStart requires an empty fix.
    std::string fixStart;  // empty: no fix
};

class NodeAccessTest : public DoctorProbeTest, public ::testing::WithParamInterface<AccessRow> {};

// Each reason a node stays closed to the user has its own words and fix.
TEST_P(NodeAccessTest, SaysWhyAndTheFix) {
    const AccessRow& row = GetParam();
    if (row.rule) InstallRule();
    plugdevExists = row.plugdevExists;
    seat = row.seat;
    inGroupDatabase = row.inGroupDatabase;
    inProcessGroups = row.inProcessGroups;
    SetNode(row.mode, row.nodeGroupIsPlugdev);
    // Access is checked as a user without privileges, so the result comes from the real mode and
    // groups of the node file, not from the test's own rights.
    as_unprivileged_user::Run([&] {
        const std::vector<DoctorFinding> findings = Check();
        const DoctorFinding& access = Find(findings, "node-access");
        EXPECT_EQ(access.verdict, row.verdict) << access.found;
        EXPECT_EQ(access.serial, "SN0001");
        // The port is the interface's phys, usb-0000:00:14.0-1/input0, without its /input0 part.
        EXPECT_EQ(access.port, "usb-0000:00:14.0-1");
        EXPECT_TRUE(access.found.starts_with(tree.NodePath(3))) << access.found;
        EXPECT_TRUE(access.found.ends_with(row.foundEnd)) << access.found;
        EXPECT_TRUE(access.fix.starts_with(row.fixStart)) << access.fix;
        EXPECT_EQ(access.fix.empty(), row.fixStart.empty()) << access.fix;
        // The rule's own finding blocks only where it is missing and needed.
        const DoctorFinding& rule = Find(findings, "udev-rule");
        // A missing rule only blocks when the node is closed: OpensWithoutTheRule gives Note,
        // NoRule gives Blocks.
        const Verdict ruleVerdict =
            row.rule ? Verdict::Ok : (row.verdict == Verdict::Ok ? Verdict::Note : Verdict::Blocks);
        EXPECT_EQ(rule.verdict, ruleVerdict) << rule.found;
    });
}

// The fix for a rule that exists but whose group, mode or seat access has not reached the node.
const std::string kReload = "sudo udevadm control --reload-rules && sudo udevadm trigger\n";

// For example, RuleNotApplied has the rule installed but the node at 0644 in a group other than
// plugdev, so the rule's settings are not on the node; SeatWithoutItsAccess has a seat at 0660
// without group membership, so only the seat's access is missing.
INSTANTIATE_TEST_SUITE_P(
    Rows, NodeAccessTest,
    ::testing::Values(AccessRow{"Opens", true, true, true, 0666, false, false, false, Verdict::Ok,
                                " opens for reading and writing as bob", ""},
                      AccessRow{"OpensWithoutTheRule", false, true, false, 0666, false, false, false, Verdict::Ok,
                                " opens for reading and writing as bob", ""},
                      AccessRow{"NoRule", false, true, false, 0644, true, true, true, Verdict::Blocks,
                                ": no udev rule gives it to this user", "install this build's udev rule as "},
                      AccessRow{"NoSuchGroup", true, false, false, 0644, false, false, false, Verdict::Blocks,
                                ": the group plugdev that the rule names does not exist",
                                "sudo groupadd plugdev && sudo usermod"},
                      AccessRow{"RuleNotApplied", true, true, false, 0644, false, true, true, Verdict::Blocks,
                                ": the udev rule has not been applied to the node yet", kReload},
                      AccessRow{"NoSeatNotInGroup", true, true, true, 0660, false, false, false, Verdict::Blocks,
                                ": bob has no local session at a seat and is not in the group plugdev",
                                "sudo usermod -aG plugdev bob\nthen log out and in again"},
                      AccessRow{"InGroupNotInThisSession", true, true, true, 0660, false, true, false, Verdict::Blocks,
                                ": bob is in the group plugdev, but this login session started before that",
                                "log out and in again"},
                      AccessRow{"GroupMayNotWrite", true, true, true, 0640, false, true, true, Verdict::Blocks,
                                ": the node is not writable by its group", kReload},
                      AccessRow{"SeatWithoutItsAccess", true, true, true, 0660, true, false, false, Verdict::Blocks,
                                ": the seat's access has not been given to this session yet", kReload}),
    [](const ::testing::TestParamInfo<AccessRow>& row) { return std::string(row.param.name); });

// The process's groups count, not the database's: as "nobody" without
// supplementary groups, the node's group (plugdev here) does not let it in.
TEST_F(DoctorProbeTest, TheGroupsOfThisProcessDecideNotTheDatabase) {
    InstallRule();
    inGroupDatabase = true;
    // The seams say bob is in plugdev in both the database and the process, yet the test expects
    // Blocks, because the process actually running has no such group.
    inProcessGroups = true;  // what the seam says; the system's answer is what counts for access
    SetNode(0660, true);
    as_unprivileged_user::Run([&] {
        // If the unprivileged user's own group owns the node, 0660 would let it in and the case
        // cannot be tested.
        if (::getegid() == plugdevGid) GTEST_SKIP() << "this user's own group owns the node";
        const DoctorFinding access = Find(Check(), "node-access");
        EXPECT_EQ(access.verdict, Verdict::Blocks);
    });
}

struct RuleRow {
    const char* name;
    std::string etcRule;  // in the first folder, under the tool's name; empty: none
    std::string libRule;  // in the second folder, under the tool's name; empty: none
    Verdict verdict;
    std::string foundPart;
    std::string fixStart;
};

class RuleTest : public DoctorProbeTest, public ::testing::WithParamInterface<RuleRow> {};

TEST_P(RuleTest, FoundWhereUdevReadsIt) {
    const RuleRow& row = GetParam();
    // The first folder is read before the second, so a file written here can hide the installed
    // one.
    if (!row.etcRule.empty()) Write(root / "etc-rules" / kRuleName, row.etcRule);
    if (!row.libRule.empty()) InstallRule(row.libRule);
    // Readable but not writable by its group or others, so opening the node does not make the
    // rule's finding unneeded.
    SetNode(0644, true);
    as_unprivileged_user::Run([&] {
        const DoctorFinding rule = Find(Check(), "udev-rule");
        EXPECT_EQ(rule.verdict, row.verdict) << rule.found;
        EXPECT_NE(rule.found.find(row.foundPart), std::string::npos) << rule.found;
        EXPECT_TRUE(rule.fix.starts_with(row.fixStart)) << rule.fix;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RuleTest,
    ::testing::Values(RuleRow{"Installed", "", kRuleLine, Verdict::Ok,
                              "lib-rules/70-zemk-r4b.rules gives the box's node (1209:0001)", ""},
                      RuleRow{"Missing", "", "", Verdict::Blocks, "no udev rule for the box's IDs 1209:0001 in ",
                              "install this build's udev rule"},
                      RuleRow{"UpperCaseIdsCount", "",
                              "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"1209\", ATTRS{idProduct}==\"0001\"\n",
                              Verdict::Ok, "gives the box's node", ""},
                      RuleRow{"OnlyAComment", "", std::string("# ") + kRuleLine, Verdict::Blocks,
                              "does not name the box's IDs 1209:0001", "install"},
                      RuleRow{"AnotherBuildsIds", "",
                              "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"1209\", ATTRS{idProduct}==\"0002\"\n",
                              Verdict::Blocks, "lib-rules/70-zemk-r4b.rules does not name the box's IDs", "install"},
                      // A file of the same name in a folder read first hides the installed one.
                      RuleRow{"MaskedByAnEarlierFolder", "\n", kRuleLine, Verdict::Blocks,
                              "etc-rules/70-zemk-r4b.rules does not name the box's IDs", "sudo rm "}),
    [](const ::testing::TestParamInfo<RuleRow>& row) { return std::string(row.param.name); });

TEST_F(DoctorProbeTest, AutosuspendIsANoteNeverABlock) {
    InstallRule();
    SetNode(0666, true);
    // The setting lives in the USB device folder found through the link, not in the hidraw folder.
    const fs::path control = fs::path(tree.SysRoot()) / "devices/usb1/1-1/power/control";
    const struct {
        const char* setting;
        Verdict verdict;
        const char* found;
    } cases[] = {
        {"on\n", Verdict::Ok, "USB autosuspend is off (power/control: on)"},
        {"auto\n", Verdict::Note, "USB autosuspend is on (power/control: auto)"},
    };
    for (const auto& test : cases) {
        Write(control, test.setting);
        // The setting is rewritten before each check, so every pass reads the value just written.
        const DoctorFinding finding = Find(Check(), "autosuspend");
        EXPECT_EQ(finding.verdict, test.verdict) << test.setting;
        EXPECT_TRUE(finding.found.starts_with(test.found)) << finding.found;
        EXPECT_EQ(finding.port, "usb-0000:00:14.0-1");
    }
    // Without idVendor no folder above the node counts as a USB device, and the finding is a Note
    // rather than a block.
    fs::remove(fs::path(tree.SysRoot()) / "devices/usb1/1-1/idVendor");
    const DoctorFinding none = Find(Check(), "autosuspend");
    EXPECT_EQ(none.verdict, Verdict::Note);
    EXPECT_EQ(none.found, "no USB device above hidraw3 (not a USB box?)");
}

TEST_F(DoctorProbeTest, ABoxWhoseNodeLeftIsANote) {
    InstallRule();
    // Both the sysfs entry and the node go, while the device list passed to CheckSystem still
    // names the box.
    tree.Remove(3);
    const std::vector<DoctorFinding> findings = Check();
    const DoctorFinding access = Find(findings, "node-access");
    EXPECT_EQ(access.verdict, Verdict::Note);
    EXPECT_EQ(access.found, "no hidraw node found for hid:1209:0001:SN0001/input0 (it left the bus?)");
}

// The lock folder is judged without being made: a missing private folder
// that can be created is fine, and is still missing afterwards.
TEST(LockFolderFindingTest, JudgedWithoutCreatingAnything) {
    testing_support::TemporaryFolder folder("zemk-doctor-lock");
    const fs::path runtime = folder.Path() / "runtime";
    const fs::path home = folder.Path() / "home";
    fs::create_directories(runtime);
    fs::create_directories(home);
    // Private means owner-only rights; this runtime folder is used as is.
    fs::permissions(runtime, fs::perms::owner_all);

    const DoctorFinding privateRuntime = LockFolderFinding(runtime.c_str(), home.string());
    EXPECT_EQ(privateRuntime.verdict, Verdict::Ok);
    EXPECT_EQ(privateRuntime.found, runtime.string() + " (private to this user)");

    // Once others may read and enter it, the runtime folder is passed over and the folder under
    // home is named instead.
    fs::permissions(runtime, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const DoctorFinding created = LockFolderFinding(runtime.c_str(), home.string());
    EXPECT_EQ(created.verdict, Verdict::Ok);
    EXPECT_EQ(created.found,
              (home / ".cache/zemk-r4b-update").string() + " (created, private, when a box is first opened)");
    // The home fallback is only judged: .cache is not created.
    EXPECT_FALSE(fs::exists(home / ".cache"));

    fs::create_directories(home / ".cache/zemk-r4b-update");
    fs::permissions(home / ".cache/zemk-r4b-update", fs::perms::owner_all | fs::perms::group_read);
    // No runtime folder at all; a lock folder that exists with group read is reported as open, yet
    // only as a Note.
    const DoctorFinding open = LockFolderFinding(nullptr, home.string());
    EXPECT_EQ(open.verdict, Verdict::Note);
    EXPECT_TRUE(open.found.starts_with((home / ".cache/zemk-r4b-update").string() + " is open to other users"))
        << open.found;
    EXPECT_NE(open.found.find("updates still run"), std::string::npos);
}

// A home folder this user cannot write leaves no place for the lock files.
TEST(LockFolderFindingTest, AHomeThisUserCannotWriteIsANote) {
    testing_support::TemporaryFolder folder("zemk-doctor-lock");
    const fs::path home = folder.Path() / "home";
    fs::create_directories(home);
    const fs::perms readable = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
    // Others must be able to reach home through the temporary folder for the unprivileged user to
    // get the "cannot be created" answer.
    fs::permissions(folder.Path(), readable);
    fs::permissions(home,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    as_unprivileged_user::Run([&] {
        const DoctorFinding finding = LockFolderFinding(nullptr, home.string());
        EXPECT_EQ(finding.verdict, Verdict::Note);
        EXPECT_TRUE(finding.found.starts_with((home / ".cache/zemk-r4b-update").string() + " cannot be created"))
            << finding.found;
    });
    fs::permissions(home, fs::perms::owner_all);
}

TEST_F(DoctorProbeTest, AFolderThisUserCannotWriteIsNamed) {
    testing_support::TemporaryFolder folder("zemk-doctor-log");
    const fs::perms readOnly = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
    // Others may read and enter but not write, so the unprivileged run is refused with EACCES,
    // whose text ends the message.
    fs::permissions(folder.Path(), readOnly);
    as_unprivileged_user::Run([&] {
        const std::string problem = MakeLinuxDoctorProbe(facts)->FolderWriteProblem(folder.Path());
        EXPECT_EQ(problem, "this user (bob) may not create files in it: Permission denied");
    });
    // The check left no file behind in the folder.
    EXPECT_TRUE(fs::is_empty(folder.Path()));
    // An empty string means no problem: root belongs to the test's own user, who may write there.
    EXPECT_EQ(MakeLinuxDoctorProbe(facts)->FolderWriteProblem(root), "");
}

}  // namespace
}  // namespace platform::doctor
