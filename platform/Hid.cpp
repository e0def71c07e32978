/*
 * Holds the process-wide HID backend and trace sink in atomics, falling back to the platform
 * backend when none is set. Compares box identities, builds their keys and decides whether an
 * opened interface is the expected box. HidHandle's Read and Write wrap the backend's DoRead and
 * DoWrite and report every report to the handle's own trace sink, or else to the global one.
 */
#include "platform/Hid.h"

#include <algorithm>
#include <atomic>

namespace platform {

namespace {

std::atomic<HidBackend*> g_backend{nullptr};
std::atomic<HidTraceSink*> g_trace{nullptr};

std::wstring Hex4(uint16_t value) {
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring text(4, L'0');
    // Fills from the last digit, shifting four bits each time: 0x1209 gives "1209" and 0x1 gives
    // "0001".
    for (size_t i = 4; i-- > 0; value = static_cast<uint16_t>(value >> 4)) text[i] = kHex[value & 0xF];
    return text;
}

}  // namespace

bool HidBoxIdentity::SameBox(const HidBoxIdentity& other) const {
    if (bus != other.bus || busType != other.busType || vendorId != other.vendorId || productId != other.productId ||
        port != other.port) {
        return false;
    }
    // The ports are equal here: a known port settles it, while two unknown ports need equal
    // serials, and two empty serials count as equal.
    return !port.empty() || serialNumber == other.serialNumber;
}

bool HidBoxIdentity::SameSerialWithOnePortUnknown(const HidBoxIdentity& other) const {
    // Exactly one of the two ports is unknown, and the serial must be non-empty and the same on
    // both.
    return bus == other.bus && busType == other.busType && vendorId == other.vendorId && productId == other.productId &&
           port.empty() != other.port.empty() && !serialNumber.empty() && serialNumber == other.serialNumber;
}

bool SerialIsUnique(const HidBoxIdentity& box, const std::vector<HidBoxIdentity>& present) {
    // An empty serial is never unique.
    if (box.serialNumber.empty()) return false;
    return std::none_of(present.begin(), present.end(), [&box](const HidBoxIdentity& other) {
        const bool sameSerial = other.bus == box.bus && other.busType == box.busType &&
                                other.vendorId == box.vendorId && other.productId == box.productId &&
                                other.serialNumber == box.serialNumber;
        // The box itself, if listed, is SameBox with itself and so does not count; only another
        // box with the same serial makes it not unique.
        return sameSerial && !other.SameBox(box);
    });
}

bool AcceptsBox(const HidOpenOptions& options, const HidBoxIdentity& found,
                const std::function<std::vector<HidBoxIdentity>()>& present) {
    // Without a known expected identity, any box is accepted.
    if (!options.expected.IsKnown() || options.expected.SameBox(found)) return true;
    // The serial number alone tells the box only while no twin of the model
    // is there: any other box with it (on another port, or on a port where
    // `found` names none) could be the one that left.
    return options.serialTellsBox && options.expected.SameSerialWithOnePortUnknown(found) &&
           SerialIsUnique(found, present());
}

std::wstring HidBoxIdentity::Key() const {
    std::wstring key = bus + L":" + Hex4(vendorId) + L":" + Hex4(productId);
    // The port wins when known; e.g. bus "hid", IDs 0x1209 and 0x0001 and port "usb-1" give
    // "hid:1209:0001:port=usb-1", otherwise ":serial=" and the serial follow.
    key += port.empty() ? L":serial=" + serialNumber : L":port=" + port;
    return key;
}

HidTraceSink* HidHandle::TraceSink() const {
    if (HidTraceSink* own = m_traceSink.load(std::memory_order_acquire)) return own;
    return g_trace.load(std::memory_order_acquire);
}

bool HidHandle::Read(uint8_t* buffer, size_t length) {
    for (;;) {
        size_t received = 0;
        if (!DoRead(buffer, length, received)) return false;
        if (HidTraceSink* sink = TraceSink()) sink->OnReport(false, buffer, received);
        // A short report is traced and then dropped, and the loop reads again; only a failed
        // DoRead or a full-length report ends it.
        if (received == length) return true;
        // Short: dropped like a report with command code 0, at once.
    }
}

bool HidHandle::Write(const uint8_t* report, size_t length) {
    HidTraceSink* sink = TraceSink();
    // The report is traced before it is sent, so the trace shows the attempt even when DoWrite
    // fails, and OnWriteFailed follows it.
    if (sink != nullptr) sink->OnReport(true, report, length);
    const bool written = DoWrite(report, length);
    if (!written && sink != nullptr) sink->OnWriteFailed(report, length);
    return written;
}

std::shared_ptr<HidHandle> HidBackend::Open(const std::wstring& path, HidAccess access, std::wstring* reason) {
    HidOpenResult result = OpenInterface(path, access, HidOpenOptions{});
    // The reason is filled only on failure and only when the caller asked for it.
    if (!result.handle && reason != nullptr) *reason = std::move(result.reason);
    return std::move(result.handle);
}

HidBackend& CurrentHidBackend() {
    HidBackend* backend = g_backend.load(std::memory_order_acquire);
    // With no backend set, or after SetHidBackend(nullptr), the platform's own backend serves.
    return backend != nullptr ? *backend : PlatformHidBackend();
}

void SetHidBackend(HidBackend* backend) { g_backend.store(backend, std::memory_order_release); }

void SetHidTraceSink(HidTraceSink* sink) { g_trace.store(sink, std::memory_order_release); }

void TraceBoxOpened(HidTraceSink* own, const HidDeviceInfo& info, const HidBoxIdentity& box) {
    HidTraceSink* sink = own != nullptr ? own : g_trace.load(std::memory_order_acquire);
    if (sink != nullptr) sink->OnBoxOpened(info, box);
}

}  // namespace platform
