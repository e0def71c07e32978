#include "platform/Hid.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<HidBackend*> g_backend{nullptr};
std::atomic<HidTraceSink*> g_trace{nullptr};
}  // namespace

bool HidHandle::Read(uint8_t* buffer, size_t length) {
    const bool ok = DoRead(buffer, length);
    if (ok) {
        if (HidTraceSink* sink = g_trace.load(std::memory_order_acquire)) sink->OnReport(false, buffer, length);
    }
    return ok;
}

bool HidHandle::Write(const uint8_t* report, size_t length) {
    if (HidTraceSink* sink = g_trace.load(std::memory_order_acquire)) sink->OnReport(true, report, length);
    return DoWrite(report, length);
}

HidBackend& CurrentHidBackend() {
    HidBackend* backend = g_backend.load(std::memory_order_acquire);
    return backend != nullptr ? *backend : PlatformHidBackend();
}

void SetHidBackend(HidBackend* backend) { g_backend.store(backend, std::memory_order_release); }

void SetHidTraceSink(HidTraceSink* sink) { g_trace.store(sink, std::memory_order_release); }

}  // namespace platform
