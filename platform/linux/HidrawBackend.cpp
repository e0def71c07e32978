/*
 * Lists and opens hidraw nodes for the platform HID layer. Enumerate scans sysfs, keeps the nodes
 * with the asked vendor and product IDs, and names each one by a locator instead of its /dev
 * number. OpenInterface passes that locator to Resolve, which scans again and picks the current
 * node. It then opens the node under m_devRoot and asks the open descriptor (through m_query) what
 * it is. The open goes ahead only if the kernel's answer equals the scanned node, and it takes the
 * flock when the options ask for exclusive access. PlatformHidBackend hands out one shared
 * instance on "/sys" and "/dev".
 */
#include "platform/linux/HidrawBackend.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/Text.h"
#include "platform/linux/HidrawHandle.h"
#include "platform/linux/HidrawLocator.h"

namespace platform::hidraw {

namespace {

// Only USB physical paths carry a port; PortOf returns an empty port for every other bus type.
constexpr uint16_t kBusUsb = 0x03;  // BUS_USB of <linux/input.h>
constexpr size_t kPhysBufferBytes = 256;

// The locator built from the IDs, HID_UNIQ and HID_PHYS, widened from UTF-8; Resolve parses this
// same text back.
std::wstring LocatorPathOf(const HidrawNode& node) {
    return FromUtf8(FormatLocator(MakeLocator(node.vendorId, node.productId, node.uniq, node.phys)));
}

void CloseDescriptor(int fd) { ::close(fd); }

// A failed result: only the error class and reason are set, and the handle stays empty.
HidOpenResult Failure(HidOpenError error, std::wstring reason) {
    HidOpenResult result;
    result.error = error;
    result.reason = std::move(reason);
    return result;
}

// The class of an errno from open(2) on a node the scan listed.
HidOpenError ErrorOfOpen(int error) {
    if (error == EACCES || error == EPERM) return HidOpenError::PermissionDenied;
    // The node went between the scan and the open: the box left the bus.
    if (error == ENOENT || error == ENODEV || error == ENXIO) return HidOpenError::Absent;
    return HidOpenError::Other;
}

// E.g. bus 3, vendor 0x1234, product 0x5678 give "0003:1234:5678 at \"<phys>\"". The 32-byte
// buffer holds the 14 characters of three 4-digit fields and two colons.
std::string DescribeFacts(const NodeFacts& facts) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "%04x:%04x:%04x", facts.busType, facts.vendorId, facts.productId);
    return std::string(ids) + " at \"" + facts.phys + "\"";
}

}  // namespace

std::optional<NodeFacts> QueryHidrawNode(int fd, int& error) {
    hidraw_devinfo info{};
    // On failure the errno goes back to OpenInterface, which reports ENODEV as Absent and anything
    // else as NotThisBox.
    if (::ioctl(fd, HIDIOCGRAWINFO, &info) < 0) {
        error = errno;
        return std::nullopt;
    }
    char phys[kPhysBufferBytes] = {};
    // The kernel is given one byte less than the buffer, so the zeroed last byte always ends the
    // string.
    if (::ioctl(fd, HIDIOCGRAWPHYS(sizeof phys - 1), phys) < 0) {
        error = errno;
        return std::nullopt;
    }
    NodeFacts facts;
    facts.busType = static_cast<uint16_t>(info.bustype);
    facts.vendorId = static_cast<uint16_t>(info.vendor);
    facts.productId = static_cast<uint16_t>(info.product);
    facts.phys = phys;
    return facts;
}

// E.g. "usb-0000:00:14.0-1/input0" is cut at its last '/' to "usb-0000:00:14.0-1". A phys in which
// InterfaceOfPhys finds no interface part is kept whole.
std::string PortOf(uint16_t busType, std::string_view phys) {
    if (busType != kBusUsb) return {};
    if (!InterfaceOfPhys(phys).empty()) phys = phys.substr(0, phys.rfind('/'));
    return std::string(phys);
}

HidBoxIdentity IdentityOf(const HidrawNode& node) {
    HidBoxIdentity box;
    box.bus = L"hid";
    box.busType = node.busType;
    box.vendorId = node.vendorId;
    box.productId = node.productId;
    box.port = FromUtf8(PortOf(node.busType, node.phys));
    box.serialNumber = FromUtf8(node.uniq);
    return box;
}

std::wstring OpenFailureReason(const std::string& devicePath, int error) {
    std::string line = devicePath + ": " + std::generic_category().message(error);
    return FromUtf8(line);
}

HidrawBackend::HidrawBackend(std::string sysfsRoot, std::string devRoot, NodeQuery query)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot)), m_query(std::move(query)) {}

// Capabilities are filled in only when the scan parsed the node's report descriptor; otherwise
// capabilitiesValid stays false and both lengths stay 0.
std::vector<HidDeviceInfo> HidrawBackend::Enumerate(uint16_t vendorId, uint16_t productId) {
    std::vector<HidDeviceInfo> interfaces;
    for (const HidrawNode& node : ScanHidrawNodes(m_sysfsRoot)) {
        if (node.vendorId != vendorId || node.productId != productId) continue;
        HidDeviceInfo info;
        info.path = LocatorPathOf(node);
        info.vendorId = node.vendorId;
        info.productId = node.productId;
        if (node.lengths) {
            info.capabilitiesValid = true;
            info.inputReportLength = node.lengths->input;
            info.outputReportLength = node.lengths->output;
        }
        info.serialNumber = FromUtf8(node.uniq);
        // The cut counts wide characters after the UTF-8 conversion.
        if (info.serialNumber.size() > kMaxSerialChars) info.serialNumber.resize(kMaxSerialChars);
        info.productString = FromUtf8(node.hidName);
        interfaces.push_back(std::move(info));
    }
    return interfaces;
}

std::optional<HidrawNode> HidrawBackend::Resolve(const std::wstring& path, const HidOpenOptions& options,
                                                 std::vector<HidBoxIdentity>* present) const {
    // A path that is no locator returns before the scan, so `present` is left untouched in that
    // case.
    const auto locator = ParseLocator(ToUtf8(path));
    if (!locator) return std::nullopt;
    std::vector<HidrawNode> nodes = ScanHidrawNodes(m_sysfsRoot);
    // The identity list is built only when called: here for `present`, and inside AcceptsBox
    // whenever it needs it.
    const auto boxes = [&nodes] {
        std::vector<HidBoxIdentity> identities;
        for (const HidrawNode& node : nodes) identities.push_back(IdentityOf(node));
        return identities;
    };
    if (present != nullptr) *present = boxes();
    for (HidrawNode& node : nodes) {
        if (!LocatorMatches(*locator, node.vendorId, node.productId, node.uniq, node.phys)) continue;
        // A twin with the same serial number on another port is another box.
        if (!AcceptsBox(options, IdentityOf(node), boxes)) continue;
        // `nodes` is local, so the matching node is moved out rather than copied.
        return std::move(node);
    }
    return std::nullopt;
}

std::string HidrawBackend::DevicePathOf(const HidrawNode& node) const { return m_devRoot + "/" + node.name; }

HidOpenResult HidrawBackend::OpenInterface(const std::wstring& path, HidAccess access, const HidOpenOptions& options) {
    std::vector<HidBoxIdentity> present;
    const auto node = Resolve(path, options, &present);
    // Resolve gives nothing both for a non-locator path and for no matching node; both are
    // reported as Absent.
    if (!node) return Failure(HidOpenError::Absent, L"device not present: " + path);
    const std::string devicePath = DevicePathOf(*node);
    // Reads are non-blocking because the handle waits in poll. O_CLOEXEC keeps the descriptor out
    // of child processes.
    const int flags = (access == HidAccess::Read ? O_RDONLY | O_NONBLOCK : O_WRONLY) | O_CLOEXEC | O_NOCTTY;
    int fd;
    // Retries only on EINTR; any other errno is classed by ErrorOfOpen.
    do {
        fd = ::open(devicePath.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        return Failure(ErrorOfOpen(error), OpenFailureReason(devicePath, error));
    }

    // The descriptor holds the node number: no other device gets it while
    // it is open, so what the kernel says now is what this handle drives.
    int error = 0;
    const std::optional<NodeFacts> facts = m_query(fd, error);
    if (!facts) {
        CloseDescriptor(fd);
        if (error == ENODEV) return Failure(HidOpenError::Absent, OpenFailureReason(devicePath, error));
        return Failure(HidOpenError::NotThisBox,
                       FromUtf8(devicePath + ": not a HID node: " + std::generic_category().message(error)));
    }
    // The box identity is built from the kernel's answer, not from the scan.
    HidrawNode opened = *node;
    opened.busType = facts->busType;
    opened.vendorId = facts->vendorId;
    opened.productId = facts->productId;
    opened.phys = facts->phys;
    const HidBoxIdentity box = IdentityOf(opened);
    // The node as scanned is the box that Resolve accepted for `expected`.
    const bool asScanned = facts->busType == node->busType && facts->vendorId == node->vendorId &&
                           facts->productId == node->productId && facts->phys == node->phys;
    if (!asScanned) {
        CloseDescriptor(fd);
        return Failure(HidOpenError::NotThisBox,
                       FromUtf8(devicePath + ": the node is now " + DescribeFacts(*facts) + ", not this box"));
    }

    std::wstring note;
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
    if (options.exclusive) {
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int lockError = errno;
            if (lockError == EWOULDBLOCK) {
                CloseDescriptor(fd);
                return Failure(HidOpenError::AnotherInstance,
                               FromUtf8(devicePath + ": another instance of the tool is updating this box"));
            }
            // Only a holder may refuse the box; a node that cannot be locked is used unlocked.
            note = FromUtf8("cannot lock " + devicePath + ": " + std::generic_category().message(lockError));
        }
    }

    // A node whose descriptor did not parse is read as unnumbered, so the handle puts ID 0 in
    // front of each input report.
    const bool inputNumbered = node->lengths && node->lengths->inputNumbered;
    HidOpenResult result;
    // Create closes fd itself on failure and writes the reason, so there is no CloseDescriptor
    // here.
    result.handle = HidrawHandle::Create(fd, access, inputNumbered, &result.reason);
    if (!result.handle) {
        result.error = HidOpenError::Other;
        return result;
    }
    result.box = box;
    result.note = std::move(note);
    // Compared against every box the Resolve scan found, not only those with this vendor and
    // product.
    result.serialUnique = SerialIsUnique(box, present);
    return result;
}

}  // namespace platform::hidraw

namespace platform {

// A function-local static: built on the first call, with initialization that C++11 makes
// thread-safe, and shared by every later caller.
HidBackend& PlatformHidBackend() {
    static hidraw::HidrawBackend backend("/sys", "/dev");
    return backend;
}

}  // namespace platform
