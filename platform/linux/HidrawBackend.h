// The Linux HID backend: the hidraw nodes that sysfs lists, opened through
// /dev. Both roots are constructor arguments, so tests run it on a fake sysfs
// tree and a fake /dev folder; the tool's own instance (PlatformHidBackend)
// uses "/sys" and "/dev".
//
// Device paths are locators (HidrawLocator.h), resolved to the current
// /dev/hidrawN afresh by every Open: a box that left the bus and came back
// under another node number is found again under the same path.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Hid.h"
#include "platform/linux/HidrawSysfs.h"

namespace platform::hidraw {

// The reason line of an Open that the OS refused: the node, the errno text
// and, when access was refused, the remedy.
std::wstring OpenFailureReason(const std::string& devicePath, int error);

class HidrawBackend final : public HidBackend {
public:
    HidrawBackend(std::string sysfsRoot, std::string devRoot);

    // One entry per hidraw node, in node number order. The path is the node's
    // locator; capabilitiesValid is false when its report descriptor is
    // missing or malformed; the serial number is HID_UNIQ cut to 20
    // characters; productString is HID_NAME. Opens no node.
    std::vector<HidDeviceInfo> Enumerate() override;

    // Resolves `path` to the node present now and opens it: for reading
    // non-blocking (the handle waits in poll), for writing blocking. On
    // failure `reason` gets one line, e.g. the errno text and, when access was
    // refused, the remedy (the udev rule).
    std::shared_ptr<HidHandle> Open(const std::wstring& path, HidAccess access, std::wstring* reason) override;

    // The node that `path` stands for now; nothing when the path is not a
    // locator or no present node matches it. The first match in node number
    // order wins.
    std::optional<HidrawNode> Resolve(const std::wstring& path) const;

    // The /dev path of a node, e.g. "/dev/hidraw3".
    std::string DevicePathOf(const HidrawNode& node) const;

private:
    std::string m_sysfsRoot;
    std::string m_devRoot;
};

}  // namespace platform::hidraw
