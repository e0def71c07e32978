/*
 * Finds the /dev/hidraw node whose HID device reports a given HID_UNIQ in its sysfs uevent. One
 * scan gives the node path or an empty string. HidrawNodeExists scans once. WaitForHidrawNode
 * rescans every 5 ms until a match can be opened or the timeout passes, and returns an empty
 * string on timeout.
 */
#include "vmtest/guest/HidrawNode.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace vmtest {

namespace {

std::string FindOnce(const std::string& uniq) {
    DIR* dir = ::opendir("/sys/class/hidraw");
    // Without /sys/class/hidraw nothing is found.
    if (!dir) return {};
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Skips "." and ".." and any entry not named hidraw*.
        if (name.rfind("hidraw", 0) != 0) continue;
        std::ifstream uevent("/sys/class/hidraw/" + name + "/device/uevent");
        std::string line;
        while (std::getline(uevent, line)) {
            // The whole line must match, so a uniq that is only a prefix of another does not
            // match.
            if (line == "HID_UNIQ=" + uniq) {
                found = "/dev/" + name;
                break;
            }
        }
        // The first matching node wins; the scan stops there.
        if (!found.empty()) break;
    }
    ::closedir(dir);
    return found;
}

}  // namespace

bool HidrawNodeExists(const std::string& uniq) { return !FindOnce(uniq).empty(); }

std::string WaitForHidrawNode(const std::string& uniq, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::string node = FindOnce(uniq);
        if (!node.empty()) {
            // devtmpfs makes the node a moment after sysfs shows it.
            const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
            // Opening read-write shows that the node exists and can be used. The descriptor is
            // closed at once.
            if (fd >= 0) {
                ::close(fd);
                return node;
            }
        }
        if (std::chrono::steady_clock::now() >= end) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace vmtest
