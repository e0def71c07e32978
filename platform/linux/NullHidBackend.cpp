// Temporary: replaced by the hidraw backend.
#include "platform/Hid.h"
namespace platform {
namespace {
class NullBackend final : public HidBackend {
public:
    std::vector<HidDeviceInfo> Enumerate() override { return {}; }
    // Always fails, filling in the reason only when the caller passes somewhere to put it.
    std::shared_ptr<HidHandle> Open(const std::wstring&, HidAccess, std::wstring* reason) override {
        if (reason) *reason = L"no HID backend";
        return nullptr;
    }
};
}  // namespace
// One instance, built on the first call and shared by every caller.
HidBackend& PlatformHidBackend() {
    static NullBackend backend;
    return backend;
}
}  // namespace platform
