// The Linux HID backend: the hidraw nodes that sysfs lists, opened through
// /dev. Both roots are constructor arguments, so tests run it on a fake sysfs
// tree and a fake /dev folder; the tool's own instance (PlatformHidBackend)
// uses "/sys" and "/dev".
//
// Device paths are locators (HidrawLocator.h), resolved to the current
// /dev/hidrawN afresh by every Open: a box that left the bus and came back
// under another node number is found again under the same path. An open that
// expects a box (HidOpenOptions::expected) takes only a node of that box, by
// its port, and checks what it opened: hidraw hands a free node number to the
// next device at once, so the node the scan saw may belong to another device
// by the time it is opened.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Hid.h"
#include "platform/linux/HidrawSysfs.h"

namespace platform::hidraw {

// What an open node says about the device behind it (HIDIOCGRAWINFO and
// HIDIOCGRAWPHYS): the kernel's own answer for this descriptor, which no
// later change of the bus can alter.
struct NodeFacts {
    uint16_t busType = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string phys;  // HID_PHYS of the device
};
// Nothing, with the errno in `error`, when the descriptor does not answer.
using NodeQuery = std::function<std::optional<NodeFacts>(int fd, int& error)>;
std::optional<NodeFacts> QueryHidrawNode(int fd, int& error);

// The port of an interface: for USB the physical path without its interface
// part ("usb-0000:00:14.0-1" of "usb-0000:00:14.0-1/input0"), which stays the
// same while the box restarts in the same socket; empty for transports whose
// physical path names no port of the box (Bluetooth names the adapter).
std::string PortOf(uint16_t busType, std::string_view phys);

// The box behind a listed node (bus "hid").
HidBoxIdentity IdentityOf(const HidrawNode& node);

// The reason line of an Open that the OS refused: the node and the errno
// text (the remedy for refused access is HidAccessRemedy's).
std::wstring OpenFailureReason(const std::string& devicePath, int error);

class HidrawBackend final : public HidBackend {
public:
    // `query` tells what an opened descriptor is; the default asks the kernel.
    HidrawBackend(std::string sysfsRoot, std::string devRoot, NodeQuery query = QueryHidrawNode);

    // One entry per hidraw node with this vendor ID and product ID (as
    // HID_ID in its uevent gives them), in node number order. The path is
    // the node's locator; capabilitiesValid is false when its report
    // descriptor is missing or malformed; the serial number is HID_UNIQ cut
    // to 20 characters; productString is HID_NAME. Opens no node.
    std::vector<HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override;

    // Resolves `path` (a node of the expected box, when it is known) to the
    // node present now and opens it: for reading non-blocking (the handle
    // waits in poll), for writing blocking. Then checks the descriptor's
    // bus, vendor, product and physical path against the node the scan saw
    // (and so accepted for the expected box), and takes the exclusive lock (flock) when
    // asked. On failure the result says why, e.g. the errno text and, when
    // access was refused, the remedy (the udev rule).
    HidOpenResult OpenInterface(const std::wstring& path, HidAccess access, const HidOpenOptions& options) override;

    // The node that `path` stands for now; nothing when the path is not a
    // locator or no present node matches it (a node of the expected box, if
    // that is known: AcceptsBox). The first match in node number order wins.
    // `present`, when given, receives the boxes of every node the scan found.
    std::optional<HidrawNode> Resolve(const std::wstring& path, const HidOpenOptions& options = {},
                                      std::vector<HidBoxIdentity>* present = nullptr) const;

    // The /dev path of a node, e.g. "/dev/hidraw3".
    std::string DevicePathOf(const HidrawNode& node) const;

private:
    std::string m_sysfsRoot;
    std::string m_devRoot;
    NodeQuery m_query;
};

}  // namespace platform::hidraw
