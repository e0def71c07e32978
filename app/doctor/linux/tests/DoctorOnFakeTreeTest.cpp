// --doctor as a user whose box's hidraw node stays closed: the whole report,
// on a fake sysfs tree and /dev folder, with the Linux probe and the hidraw
// backend over them, run as an unprivileged user. The box hears nothing.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/doctor/DoctorReport.h"
#include "app/pass/PassProtection.h"
#include "platform/Hid.h"
#include "platform/VirtualClock.h"
#include "platform/linux/DoctorProbe.h"
#include "platform/linux/tests/AsUnprivilegedUser.h"
#include "platform/linux/tests/FakeHidrawTree.h"

namespace {

namespace fs = std::filesystem;
using platform::hidraw::fake::FakeHidrawTree;
using platform::hidraw::fake::FakeInterface;

// Always grants and holds nothing, so the sleep-inhibitor finding comes out ok.
class GrantingSleepGuard final : public IPassSleepGuard {
public:
    bool Acquire(std::wstring* /*reason*/) override { return true; }
    void Release() override {}
};

// Replaces every occurrence; the search resumes after the inserted text, so a `to` that contains
// `from` is not replaced again.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A box whose node sits in a group the user lacks, with no seat session: node-access and hid-open
// both block, and the fix names the group to join.
TEST(DoctorOnFakeTreeTest, ANodeThisUserCannotOpenIsExplainedWithItsFix) {
    platform::ScopedVirtualClock clock;
    FakeHidrawTree tree;
    tree.Add(FakeInterface{.index = 3,
                           .vendorId = 0x1209,
                           .productId = 0x0001,
                           .uniq = "SN0001",
                           .descriptor = platform::hidraw::fake::BoxDescriptor()});
    // The rules and logs folders are made beside the fake dev folder, under one root the expected
    // text shows as <tree>.
    const fs::path root = fs::path(tree.DevRoot()).parent_path();
    fs::create_directories(root / "rules");
    std::ofstream(root / "rules/70-zemk-r4b.rules")
        << "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"1209\", ATTRS{idProduct}==\"0001\", TAG+=\"uaccess\", "
           "MODE=\"0660\", GROUP=\"plugdev\"\n";
    fs::create_directories(root / "logs");
    // The unprivileged user must be able to read the tree, and to write the logs folder so that
    // log-folder is ok.
    tree.LetEveryoneRead();
    fs::permissions(root / "logs", fs::perms::all);
    // The rule has done its part: the node belongs to plugdev, for the group only.
    struct stat node {};
    ASSERT_EQ(::stat(tree.NodePath(3).c_str(), &node), 0);
    // Mode 0660 keeps the node closed to anyone outside its owner and group; the user running the
    // test is in neither.
    ASSERT_EQ(::chmod(tree.NodePath(3).c_str(), 0660), 0);
    const group* owner = ::getgrgid(node.st_gid);
    // Falls back to the numeric gid when the group has no name; the check below replaces it with
    // <plugdev> either way.
    const std::string groupName = owner != nullptr ? owner->gr_name : std::to_string(node.st_gid);

    platform::doctor::LinuxDoctorFacts facts;
    facts.vendorId = 0x1209;
    facts.productId = 0x0001;
    facts.sysfsRoot = tree.SysRoot();
    facts.devRoot = tree.DevRoot();
    facts.ruleFolders = {(root / "rules").string()};
    // The path a fix would name for the rule; the rule that is read lies in the tree's rules
    // folder, as the ok line shows.
    facts.rulePath = "/usr/lib/udev/rules.d/70-zemk-r4b.rules";
    facts.userName = [] { return std::string("bob"); };
    // No seat session, the group resolving to the node's gid, no database membership and process
    // groups of only 100 leave neither the seat nor the group granting access.
    facts.hasSeatSession = [] { return false; };  // over ssh
    facts.groupId = [gid = node.st_gid](const std::string&) { return std::optional<unsigned>(gid); };
    facts.userInGroupDatabase = [](unsigned) { return false; };
    facts.processGroups = [] { return std::vector<unsigned>{100}; };
    // The lock folder check is replaced by a fixed ok finding, so its line does not depend on the
    // machine.
    facts.lockFolder = [] {
        return DoctorFinding{.check = "lock-folder", .found = "/run/user/1000 (private to this user)"};
    };

    // The run happens as an unprivileged user so the node's mode really refuses the open.
    as_unprivileged_user::Run([&] {
        platform::hidraw::HidrawBackend backend(tree.SysRoot(), tree.DevRoot(), tree.Query());
        // The backend is installed only for this run and cleared before the lambda ends, so no
        // later test reaches the fake tree through it.
        platform::SetHidBackend(&backend);
        const std::unique_ptr<platform::DoctorProbe> probe = platform::doctor::MakeLinuxDoctorProbe(facts);
        GrantingSleepGuard guard;
        DoctorOptions options;
        options.logDir = (root / "logs").string();
        options.sleepGuard = &guard;
        options.probe = probe.get();
        std::ostringstream out, err;
        // An empty selected serial: the bus is not narrowed.
        const int status = RunDoctor(out, err, options, "");
        platform::SetHidBackend(nullptr);

        // Status 1 because two findings block: node-access and hid-open.
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err.str(), "");
        // The tree root and the group name vary from run to run, so both are replaced before the
        // text is compared.
        EXPECT_EQ(
            Replaced(Replaced(out.str(), root.string(), "<tree>"), "group " + groupName + ",", "group <plugdev>,"),
            "ok     udev-rule: <tree>/rules/70-zemk-r4b.rules gives the box's node (1209:0001) to the seat's user and "
            "the group plugdev\n"
            "BLOCKS node-access SN0001 at usb-0000:00:14.0-1: <tree>/dev/hidraw3 does not open for writing as bob "
            "(owner group <plugdev>, mode 0660): bob has no local session at a seat and is not in the group "
            "plugdev\n"
            "       sudo usermod -aG plugdev bob\n"
            "       then log out and in again (a new ssh login)\n"
            "note   autosuspend SN0001 at usb-0000:00:14.0-1: no USB device above hidraw3 (not a USB box?)\n"
            "ok     lock-folder: /run/user/1000 (private to this user)\n"
            "ok     log-folder: <tree>/logs takes the device logs\n"
            "ok     sleep-inhibitor: the machine can be kept awake during an update (taken and given back)\n"
            "ok     listed SN0001: hid:1209:0001:SN0001/input0, input reports 128 bytes, output reports 128 bytes\n"
            "BLOCKS hid-open SN0001: could not be opened: permission denied: <tree>/dev/hidraw3: Permission denied\n"
            "       as node-access says above\n"
            "2 findings block an update; fix them as shown, then run --doctor again.\n")
            << out.str();
    });
    // The node holds nothing written, and the logs folder stays empty: --doctor sent nothing to
    // the box and wrote no file.
    EXPECT_TRUE(tree.ReadNode(3).empty());  // nothing was written to the box
    EXPECT_TRUE(fs::is_empty(root / "logs"));
}

}  // namespace
