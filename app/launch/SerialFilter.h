// --serial and --identify: the HID bus as the device logic sees it shows only
// the box with one serial number. Everything else of the bus (opening,
// returns after a restart) stays the same, so the update pass, which takes
// the first box it finds, takes that box - without knowing of any filter.
#pragma once

#include <string>
#include <vector>

#include "platform/Hid.h"

class SerialFilterBackend final : public platform::HidBackend {
public:
    // Shows the interfaces of `inner` whose serial number is `serialNumber`,
    // compared as the device list keeps it (up to a NUL, at most 20 characters)
    // in the form --list shows (control characters and "\" as \xNN).
    SerialFilterBackend(platform::HidBackend& inner, std::wstring serialNumber);

    std::vector<platform::HidDeviceInfo> Enumerate(uint16_t vendorId, uint16_t productId) override;
    // Opens through the inner bus.
    platform::HidOpenResult OpenInterface(const std::wstring& path, platform::HidAccess access,
                                          const platform::HidOpenOptions& options) override;

private:
    bool Shows(const platform::HidDeviceInfo& info) const;

    platform::HidBackend& m_inner;
    std::wstring m_serialNumber;
};

// Installs a SerialFilterBackend over the current bus for a scope; restores
// the bus it found.
class ScopedSerialFilter {
public:
    explicit ScopedSerialFilter(std::wstring serialNumber);
    ~ScopedSerialFilter();
    ScopedSerialFilter(const ScopedSerialFilter&) = delete;
    ScopedSerialFilter& operator=(const ScopedSerialFilter&) = delete;

private:
    platform::HidBackend& m_previous;
    SerialFilterBackend m_filter;
};
