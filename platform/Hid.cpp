#include "platform/Hid.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<HidBackend*> g_backend{nullptr};
std::atomic<HidTraceSink*> g_trace{nullptr};

std::wstring Hex4(uint16_t value) {
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring text(4, L'0');
    for (size_t i = 4; i-- > 0; value = static_cast<uint16_t>(value >> 4)) text[i] = kHex[value & 0xF];
    return text;
}

}  // namespace

bool HidBoxIdentity::SameBox(const HidBoxIdentity& other) const {
    if (bus != other.bus || busType != other.busType || vendorId != other.vendorId || productId != other.productId ||
        port != other.port) {
        return false;
    }
    return !port.empty() || serialNumber == other.serialNumber;
}

std::wstring HidBoxIdentity::Key() const {
    std::wstring key = bus + L":" + Hex4(vendorId) + L":" + Hex4(productId);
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
        if (received == length) return true;
        // Short: dropped like a report with command code 0, at once.
    }
}

bool HidHandle::Write(const uint8_t* report, size_t length) {
    HidTraceSink* sink = TraceSink();
    if (sink != nullptr) sink->OnReport(true, report, length);
    const bool written = DoWrite(report, length);
    if (!written && sink != nullptr) sink->OnWriteFailed(report, length);
    return written;
}

std::shared_ptr<HidHandle> HidBackend::Open(const std::wstring& path, HidAccess access, std::wstring* reason) {
    HidOpenResult result = OpenInterface(path, access, HidOpenOptions{});
    if (!result.handle && reason != nullptr) *reason = std::move(result.reason);
    return std::move(result.handle);
}

HidBackend& CurrentHidBackend() {
    HidBackend* backend = g_backend.load(std::memory_order_acquire);
    return backend != nullptr ? *backend : PlatformHidBackend();
}

void SetHidBackend(HidBackend* backend) { g_backend.store(backend, std::memory_order_release); }

void SetHidTraceSink(HidTraceSink* sink) { g_trace.store(sink, std::memory_order_release); }

void TraceBoxOpened(HidTraceSink* own, const HidDeviceInfo& info, const HidBoxIdentity& box) {
    HidTraceSink* sink = own != nullptr ? own : g_trace.load(std::memory_order_acquire);
    if (sink != nullptr) sink->OnBoxOpened(info, box);
}

}  // namespace platform
