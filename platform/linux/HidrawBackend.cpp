#include "platform/linux/HidrawBackend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Text.h"
#include "platform/linux/HidrawHandle.h"
#include "platform/linux/HidrawLocator.h"

namespace platform::hidraw {

namespace {

std::wstring LocatorPathOf(const HidrawNode& node) {
    return FromUtf8(FormatLocator(MakeLocator(node.vendorId, node.productId, node.uniq, node.phys)));
}

}  // namespace

std::wstring OpenFailureReason(const std::string& devicePath, int error) {
    std::string line = devicePath + ": " + std::generic_category().message(error);
    if (error == EACCES || error == EPERM) line += " (install the udev rule, see README, and replug the box)";
    return FromUtf8(line);
}

HidrawBackend::HidrawBackend(std::string sysfsRoot, std::string devRoot)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot)) {}

std::vector<HidDeviceInfo> HidrawBackend::Enumerate() {
    std::vector<HidDeviceInfo> interfaces;
    for (const HidrawNode& node : ScanHidrawNodes(m_sysfsRoot)) {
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
        if (info.serialNumber.size() > kMaxSerialChars) info.serialNumber.resize(kMaxSerialChars);
        info.productString = FromUtf8(node.hidName);
        interfaces.push_back(std::move(info));
    }
    return interfaces;
}

std::optional<HidrawNode> HidrawBackend::Resolve(const std::wstring& path) const {
    const auto locator = ParseLocator(ToUtf8(path));
    if (!locator) return std::nullopt;
    for (HidrawNode& node : ScanHidrawNodes(m_sysfsRoot)) {
        if (LocatorMatches(*locator, node.vendorId, node.productId, node.uniq, node.phys)) return std::move(node);
    }
    return std::nullopt;
}

std::string HidrawBackend::DevicePathOf(const HidrawNode& node) const { return m_devRoot + "/" + node.name; }

std::shared_ptr<HidHandle> HidrawBackend::Open(const std::wstring& path, HidAccess access, std::wstring* reason) {
    const auto node = Resolve(path);
    if (!node) {
        if (reason != nullptr) *reason = L"device not present: " + path;
        return nullptr;
    }
    const std::string devicePath = DevicePathOf(*node);
    const int flags = (access == HidAccess::Read ? O_RDONLY | O_NONBLOCK : O_WRONLY) | O_CLOEXEC;
    int fd;
    do {
        fd = ::open(devicePath.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (reason != nullptr) *reason = OpenFailureReason(devicePath, error);
        return nullptr;
    }
    const bool inputNumbered = node->lengths && node->lengths->inputNumbered;
    return HidrawHandle::Create(fd, access, inputNumbered, reason);
}

}  // namespace platform::hidraw

namespace platform {

HidBackend& PlatformHidBackend() {
    static hidraw::HidrawBackend backend("/sys", "/dev");
    return backend;
}

}  // namespace platform
