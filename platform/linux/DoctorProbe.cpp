// --doctor on Linux: the udev rule where udev reads rules, each box's hidraw
// node (can this user open it, and if not, why), the USB power setting and
// the lock folder. Reads files and the user databases; opens no node.
#include "platform/linux/DoctorProbe.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/Text.h"
#include "platform/linux/HidrawBackend.h"
#include "platform/linux/HidrawLocator.h"
#include "platform/linux/HidrawSysfs.h"

namespace platform::doctor {

namespace {

using Verdict = DoctorFinding::Verdict;
namespace fs = std::filesystem;

// Gives four lowercase hex digits with zero padding, which is the form NamesTheBox looks for once
// a rule line has been lowercased; for example 0x1A2B gives "1a2b" and 0x0001 gives "0001".
std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so
// callers see a missing rule file or power setting the same as an empty one.
std::string ReadSmallFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Strips only trailing newlines and spaces, so the sysfs value "auto\n" compares equal to "auto";
// a trailing tab or carriage return is kept.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The shared last step of most fixes: reload the rules, re-trigger, then replug so the node is
// made again under the new rule.
std::string ReloadFix() {
    return "sudo udevadm control --reload-rules && sudo udevadm trigger\n"
           "then unplug the box and plug it in again";
}

// --- the udev rule ---

// A rule line (not a comment) that gives hidraw nodes of these IDs to the user.
bool NamesTheBox(const std::string& text, uint16_t vendorId, uint16_t productId) {
    // Each line is lowercased first, so neither the key case (ATTRS{idVendor}) nor the hex case
    // matters. All three pieces must sit on one line in any order. For 1a2b:0001, the line
    // SUBSYSTEM=="hidraw", ATTRS{idVendor}=="1A2B", ATTRS{idProduct}=="0001" matches, but a line
    // with a space before the quoted value does not.
    std::istringstream lines(text);
    std::string line;
    const std::string vendor = "idvendor}==\"" + Hex4(vendorId) + "\"";
    const std::string product = "idproduct}==\"" + Hex4(productId) + "\"";
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(" \t");
        // Skips blank lines and lines whose first character after spaces or tabs is '#'.
        if (start == std::string::npos || line[start] == '#') continue;
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.find("subsystem==\"hidraw\"") != std::string::npos && lower.find(vendor) != std::string::npos &&
            lower.find(product) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// found is true only when a readable rule file names the box. problem is set when the tool's own
// file name was reached but did not name the box.
struct RuleSearch {
    bool found = false;
    std::string where;  // the file that names the box, or the one that hides the tool's own
    std::string problem;
};

// Walks ruleFolders in their given order, and within each folder the .rules names in sorted order.
// It returns at the first file that names the box. A missing or unreadable folder gives no entries
// because the error_code overload is used.
RuleSearch FindRule(const LinuxDoctorFacts& facts) {
    RuleSearch search;
    const std::string ownName = fs::path(facts.rulePath).filename().string();
    std::set<std::string> seen;
    for (const std::string& folder : facts.ruleFolders) {
        std::error_code error;
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".rules") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            // A file name already met in an earlier folder hides this one, so the hidden file is
            // not read at all.
            if (!seen.insert(name).second) continue;  // hidden by the folder before
            const std::string path = folder + "/" + name;
            if (NamesTheBox(ReadSmallFile(path), facts.vendorId, facts.productId)) {
                search.found = true;
                search.where = path;
                return search;
            }
            // Only the first visible copy of the tool's own file name is recorded. Searching goes
            // on, so a later file that does name the box still wins, and its path replaces this
            // where.
            if (name == ownName && search.problem.empty()) {
                search.where = path;
                search.problem = path + " does not name the box's IDs " + Hex4(facts.vendorId) + ":" +
                                 Hex4(facts.productId) + " (empty, masked, or a rule of another build)";
            }
        }
    }
    return search;
}

std::string InstallFix(const LinuxDoctorFacts& facts, const RuleSearch& search) {
    std::string fix;
    if (!search.where.empty() && fs::path(search.where).parent_path() != fs::path(facts.rulePath).parent_path()) {
        fix += "sudo rm " + search.where + "\n";
    }
    return fix + "install this build's udev rule as " + facts.rulePath +
           "\n(the Debian package and 'cmake --install' put it there), then run\n" + ReloadFix();
}

// --- one box's node ---

struct NodeOfBox {
    // Holds a default-constructed node whenever found is false.
    hidraw::HidrawNode node;
    bool found = false;
};

// The box's path must parse as a hidraw locator. An unparseable path, or no node matching its IDs,
// uniq and phys, leaves found false. The first matching node wins.
NodeOfBox FindNode(const std::vector<hidraw::HidrawNode>& nodes, const HidDeviceInfo& info) {
    NodeOfBox result;
    const std::optional<hidraw::Locator> locator = hidraw::ParseLocator(ToUtf8(info.path));
    if (!locator) return result;
    for (const hidraw::HidrawNode& node : nodes) {
        if (hidraw::LocatorMatches(*locator, node.vendorId, node.productId, node.uniq, node.phys)) {
            result.node = node;
            result.found = true;
            return result;
        }
    }
    return result;
}

// A fixed 16384-byte buffer is used, so a lookup that fails (including a record too large for the
// buffer) falls back to the numeric gid.
std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
    return std::to_string(gid);
}

// Every system query goes through m_facts, so the probe can run against a fake sysfs root, dev
// root and user database.
class LinuxDoctorProbe final : public DoctorProbe {
public:
    explicit LinuxDoctorProbe(LinuxDoctorFacts facts) : m_facts(std::move(facts)) {}

    // Node access is checked before the rule finding is built because that finding depends on it,
    // yet the rule finding is listed first. With no boxes listed, everyNodeOpens stays false, so a
    // missing rule still blocks. Each found node adds an autosuspend finding after its access
    // finding, and the lock folder finding comes last.
    std::vector<DoctorFinding> CheckSystem(const std::vector<HidDeviceInfo>& listed) override {
        const RuleSearch rule = FindRule(m_facts);
        const std::vector<hidraw::HidrawNode> nodes = hidraw::ScanHidrawNodes(m_facts.sysfsRoot);
        std::vector<DoctorFinding> boxFindings;
        bool everyNodeOpens = !listed.empty();
        for (const HidDeviceInfo& info : listed) {
            const NodeOfBox node = FindNode(nodes, info);
            DoctorFinding access = NodeAccess(info, node, rule);
            if (access.verdict == Verdict::Blocks) everyNodeOpens = false;
            boxFindings.push_back(std::move(access));
            if (node.found) boxFindings.push_back(Autosuspend(info, node.node));
        }
        std::vector<DoctorFinding> findings;
        findings.push_back(RuleFinding(rule, everyNodeOpens));
        findings.insert(findings.end(), boxFindings.begin(), boxFindings.end());
        findings.push_back(m_facts.lockFolder());
        return findings;
    }

    // AT_EACCESS checks with the effective user and groups. Creating a file needs both write and
    // search permission on the folder. An empty path means the current folder.
    std::string FolderWriteProblem(const std::filesystem::path& folder) override {
        const std::string name = folder.empty() ? std::string(".") : folder.string();
        if (::faccessat(AT_FDCWD, name.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
        const int error = errno;
        return "this user (" + m_facts.userName() + ") may not create files in it: " + std::strerror(error);
    }

private:
    // A rule that is missing or does not match is only a Note when at least one box was listed and
    // every listed node already opens; otherwise it blocks with the install fix.
    DoctorFinding RuleFinding(const RuleSearch& rule, bool everyNodeOpens) const {
        DoctorFinding finding{.check = "udev-rule"};
        const std::string ids = Hex4(m_facts.vendorId) + ":" + Hex4(m_facts.productId);
        if (rule.found) {
            finding.found = rule.where + " gives the box's node (" + ids + ") to the seat's user and the group " +
                            m_facts.accessGroup;
            return finding;
        }
        finding.found =
            rule.problem.empty() ? "no udev rule for the box's IDs " + ids + " in " + FolderList() : rule.problem;
        if (everyNodeOpens) {
            finding.verdict = Verdict::Note;
            finding.found += "; this user opens the box anyway";
            return finding;
        }
        finding.verdict = Verdict::Blocks;
        finding.fix = InstallFix(m_facts, rule);
        return finding;
    }

    std::string FolderList() const {
        std::string list;
        for (const std::string& folder : m_facts.ruleFolders) list += (list.empty() ? "" : ", ") + folder;
        return list;
    }

    // Works down a ladder from the plainest cause: the node is missing, then opens, then no rule,
    // then no group, then the rule is not applied, then no seat and no membership, then membership
    // newer than the session, then the group lacks write. The first case that applies gives the
    // finding and fix.
    DoctorFinding NodeAccess(const HidDeviceInfo& info, const NodeOfBox& node, const RuleSearch& rule) const {
        DoctorFinding finding{.check = "node-access", .serial = ToUtf8(info.serialNumber)};
        if (!node.found) {
            finding.verdict = Verdict::Note;
            finding.found = "no hidraw node found for " + ToUtf8(info.path) + " (it left the bus?)";
            return finding;
        }
        finding.port = hidraw::PortOf(node.node.busType, node.node.phys);
        const std::string path = m_facts.devRoot + "/" + node.node.name;
        struct stat status {};
        // A node listed in sysfs but absent under devRoot is treated as not yet created by udev,
        // so the fix is a reload and replug.
        if (::stat(path.c_str(), &status) != 0) {
            const int error = errno;
            finding.verdict = Verdict::Blocks;
            finding.found = path + ": " + std::strerror(error);
            finding.fix = ReloadFix();
            return finding;
        }
        const std::string user = m_facts.userName();
        if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
            finding.found = path + " opens for reading and writing as " + user;
            return finding;
        }
        finding.verdict = Verdict::Blocks;
        const std::string refused = path + " does not open for writing as " + user + " (owner group " +
                                    GroupName(status.st_gid) + ", mode " + ModeText(status.st_mode) + ")";
        const std::string& group = m_facts.accessGroup;
        if (!rule.found) {
            finding.found = refused + ": no udev rule gives it to this user";
            finding.fix = InstallFix(m_facts, rule);
            return finding;
        }
        // The group named by the rule, looked up by name in the group database.
        const std::optional<unsigned> groupId = m_facts.groupId(group);
        if (!groupId) {
            finding.found = refused + ": the group " + group + " that the rule names does not exist";
            finding.fix = "sudo groupadd " + group + " && sudo usermod -aG " + group + " " + user + "\n" + ReloadFix() +
                          "\nthen log out and in again";
            return finding;
        }
        // The node's group differs from the rule's group, which means the rule has not reached
        // this node yet.
        if (status.st_gid != *groupId) {
            finding.found = refused + ": the udev rule has not been applied to the node yet";
            finding.fix = ReloadFix();
            return finding;
        }
        const bool seat = m_facts.hasSeatSession();
        // listedInGroup reads the group database, which takes effect only at the next login.
        // inSession reads this process's own groups, which were fixed when the session started.
        const bool listedInGroup = m_facts.userInGroupDatabase(*groupId);
        const std::vector<unsigned> groups = m_facts.processGroups();
        const bool inSession = std::find(groups.begin(), groups.end(), *groupId) != groups.end();
        // Without a seat session and without membership, no path gives this user the node.
        if (!listedInGroup && !seat) {
            finding.found = refused + ": " + user + " has no local session at a seat and is not in the group " + group;
            finding.fix = "sudo usermod -aG " + group + " " + user + "\nthen log out and in again (a new ssh login)";
            return finding;
        }
        if (listedInGroup && !inSession) {
            finding.found =
                refused + ": " + user + " is in the group " + group + ", but this login session started before that";
            finding.fix = "log out and in again (a new ssh login), or run the tool under 'sg " + group + "'";
            return finding;
        }
        // The process does hold the group, so the node's mode is the barrier.
        if ((status.st_mode & S_IWGRP) == 0 && inSession) {
            finding.found = refused + ": the node is not writable by its group";
            finding.fix = ReloadFix();
            return finding;
        }
        // Reached in cases such as a seat session without membership, or membership held in the
        // session with a group-writable node. The seat note is added only when a seat session
        // exists.
        finding.found = refused + (seat ? ": the seat's access has not been given to this session yet" : "");
        finding.fix = ReloadFix();
        return finding;
    }

    // Keeps the permission, setuid, setgid and sticky bits and drops the file type; a character
    // device with mode 020660 prints as "0660".
    static std::string ModeText(mode_t mode) {
        char text[8];
        std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
        return text;
    }

    // The USB device above the node: the first folder up from the HID
    // device that has idVendor, where power/control is.
    DoctorFinding Autosuspend(const HidDeviceInfo& info, const hidraw::HidrawNode& node) const {
        DoctorFinding finding{.check = "autosuspend", .serial = ToUtf8(info.serialNumber)};
        finding.port = hidraw::PortOf(node.busType, node.phys);
        std::error_code error;
        fs::path folder =
            fs::canonical(m_facts.sysfsRoot + "/class/hidraw/" + node.name + "/device", error).parent_path();
        const fs::path top = fs::canonical(m_facts.sysfsRoot, error);
        // Stops at the sysfs root or the filesystem root, or when either canonical call left an
        // error in the shared error_code.
        for (; !error && !folder.empty() && folder != top && folder != folder.root_path();
             folder = folder.parent_path()) {
            if (!fs::exists(folder / "idVendor")) continue;
            const std::string control = Trimmed(ReadSmallFile((folder / "power/control").string()));
            // Only "auto" and "on" are recognised. Anything else, including the empty text of a
            // missing file, is reported as unreadable.
            if (control == "auto") {
                finding.verdict = Verdict::Note;
                finding.found =
                    "USB autosuspend is on (power/control: auto); the box is kept awake while the "
                    "tool holds it open";
            } else if (control == "on") {
                finding.found = "USB autosuspend is off (power/control: on)";
            } else {
                finding.verdict = Verdict::Note;
                finding.found = "USB power setting unreadable (" + folder.string() + "/power/control)";
            }
            return finding;
        }
        finding.verdict = Verdict::Note;
        finding.found = "no USB device above " + node.name + " (not a USB box?)";
        return finding;
    }

    LinuxDoctorFacts m_facts;
};

// Falls back to the numeric effective uid when the account has no passwd entry or the lookup
// fails.
std::string EffectiveUserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(::geteuid());
}

// An empty result makes LockFolderFinding report that there is no home folder.
std::string EffectiveUserHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

// Empty when the open folder is the effective user's and closed to others.
std::string WhyNotPrivate(const std::string& name) {
    struct stat info {};
    if (::stat(name.c_str(), &info) != 0) return name + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return name + " is not a directory";
    if (info.st_uid != ::geteuid()) return name + " belongs to another user";
    if ((info.st_mode & 077) != 0) return name + " is open to other users";
    return {};
}

}  // namespace

// Follows the same order as OpenLockFolder, runtime folder first and then
// home/.cache/zemk-r4b-update, but only inspects; it creates and opens nothing.
DoctorFinding LockFolderFinding(const char* runtimeDir, const std::string& home) {
    DoctorFinding finding{.check = "lock-folder"};
    std::string runtimeProblem = "XDG_RUNTIME_DIR is not set";
    if (runtimeDir != nullptr && runtimeDir[0] == '/') {
        runtimeProblem = WhyNotPrivate(runtimeDir);
        if (runtimeProblem.empty()) {
            finding.found = std::string(runtimeDir) + " (private to this user)";
            return finding;
        }
    }
    // Lock folder problems are always Notes, never Blocks, and each carries this note.
    const std::string note = "; updates still run, the lock on the open node keeps other runs off the box";
    finding.verdict = DoctorFinding::Verdict::Note;
    if (home.empty() || home[0] != '/') {
        finding.found = "no private folder for the lock files: no home folder, and " + runtimeProblem + note;
        return finding;
    }
    const std::string name = home + "/.cache/zemk-r4b-update";
    struct stat info {};
    // The home lock folder is opened without following links, so a link there is reported as a
    // problem even when its target would pass.
    if (::lstat(name.c_str(), &info) == 0) {
        const std::string problem = S_ISLNK(info.st_mode) ? name + " is a link" : WhyNotPrivate(name);
        if (problem.empty()) {
            finding.verdict = DoctorFinding::Verdict::Ok;
            finding.found = name + " (private to this user)";
        } else {
            finding.found = problem + note;
        }
        return finding;
    }
    // When .cache is missing, the folder would be created inside home itself, so the write check
    // falls back to home.
    std::string parent = home + "/.cache";
    if (::stat(parent.c_str(), &info) != 0) parent = home;
    if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        finding.verdict = DoctorFinding::Verdict::Ok;
        finding.found = name + " (created, private, when a box is first opened)";
        return finding;
    }
    finding.found = name + " cannot be created (" + runtimeProblem + ")" + note;
    return finding;
}

// Each fact is a callable that runs when the check uses it, so the results reflect the system at
// check time rather than at construction.
LinuxDoctorFacts SystemFacts(uint16_t vendorId, uint16_t productId) {
    LinuxDoctorFacts facts;
    facts.vendorId = vendorId;
    facts.productId = productId;
    facts.rulePath = ZEMK_UDEV_RULE_PATH;
    facts.userName = EffectiveUserName;
    // With require_active set to 1, only seats where this user has an active session are counted.
    facts.hasSeatSession = [] { return ::sd_uid_get_seats(::geteuid(), 1, nullptr) > 0; };
    facts.groupId = [](const std::string& name) -> std::optional<unsigned> {
        std::vector<char> buffer(16384);
        group entry{};
        group* found = nullptr;
        if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
            return std::nullopt;
        }
        return found->gr_gid;
    };
    facts.userInGroupDatabase = [](unsigned groupId) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
            return false;
        }
        // When 256 entries are too few, getgrouplist returns -1 and sets count to the number
        // needed. The buffer is resized to that count and the call is retried once; for example, a
        // user in 300 groups fails the first call and succeeds on the second with 300 entries.
        int count = 256;
        std::vector<gid_t> groups(static_cast<size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<size_t>(count));
            if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
        }
        groups.resize(static_cast<size_t>(count));
        return std::find(groups.begin(), groups.end(), groupId) != groups.end();
    };
    // The effective gid comes first, followed by the supplementary groups. getgroups(0, nullptr)
    // only returns the count, and the second call fills the list.
    facts.processGroups = [] {
        std::vector<unsigned> groups{::getegid()};
        const int count = ::getgroups(0, nullptr);
        if (count > 0) {
            std::vector<gid_t> supplementary(static_cast<size_t>(count));
            const int got = ::getgroups(count, supplementary.data());
            for (int i = 0; i < got; ++i) groups.push_back(supplementary[static_cast<size_t>(i)]);
        }
        return groups;
    };
    facts.lockFolder = [] { return LockFolderFinding(std::getenv("XDG_RUNTIME_DIR"), EffectiveUserHome()); };
    return facts;
}

std::unique_ptr<DoctorProbe> MakeLinuxDoctorProbe(LinuxDoctorFacts facts) {
    return std::make_unique<LinuxDoctorProbe>(std::move(facts));
}

}  // namespace platform::doctor

namespace platform {

// The platform entry point: builds the Linux probe over the real system facts for the given vendor
// and product IDs.
std::unique_ptr<DoctorProbe> MakeDoctorProbe(uint16_t vendorId, uint16_t productId) {
    return doctor::MakeLinuxDoctorProbe(doctor::SystemFacts(vendorId, productId));
}

}  // namespace platform
