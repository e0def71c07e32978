// The Linux side of --doctor (platform/DoctorProbe.h), with what a fake
// sysfs tree cannot give made replaceable for tests: the udev rules folders,
// the seat session, the group database and the process's groups.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DoctorProbe.h"

namespace platform::doctor {

struct LinuxDoctorFacts {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";
    // Where udev reads rules, first folder first: a file there hides one of
    // the same name in the folders after it.
    std::vector<std::string> ruleFolders = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                            "/lib/udev/rules.d"};
    // Where the tool's rule is installed (the fix names it).
    std::string rulePath;
    // The group the rule gives the box's node to.
    std::string accessGroup = "plugdev";
    // The effective user's name (for the fix texts).
    std::function<std::string()> userName;
    // The user has an active local session at a seat (uaccess serves only that).
    std::function<bool()> hasSeatSession;
    // The group's ID in the group database; nothing when there is no such group.
    std::function<std::optional<unsigned>(const std::string& group)> groupId;
    // The group database lists the user in the group (as its primary group or a member).
    std::function<bool(unsigned groupId)> userInGroupDatabase;
    // The groups this process runs with (effective and supplementary).
    std::function<std::vector<unsigned>()> processGroups;
    // The lock folder's finding (LockFolderFinding).
    std::function<DoctorFinding()> lockFolder;
};

// The facts of this machine and process.
LinuxDoctorFacts SystemFacts(uint16_t vendorId, uint16_t productId);

std::unique_ptr<DoctorProbe> MakeLinuxDoctorProbe(LinuxDoctorFacts facts);

// Whether the lock folder (platform/linux/DeviceLock.h) can be had, decided
// without creating it: `runtimeDir` when it is the user's and private; else
// <home>/.cache/zemk-r4b-update when it is, or when it is missing and could
// be created. A folder that will not do is a note (the update runs without
// the lock file; the lock on the open node still keeps other runs off the box).
DoctorFinding LockFolderFinding(const char* runtimeDir, const std::string& home);

}  // namespace platform::doctor
