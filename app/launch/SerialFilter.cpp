#include "app/launch/SerialFilter.h"

#include "platform/Text.h"

namespace {

std::wstring AsListed(const std::wstring& serialNumber) {
    std::wstring kept = serialNumber.substr(0, serialNumber.find(L'\0'));
    if (kept.size() > platform::kMaxSerialChars) kept.resize(platform::kMaxSerialChars);
    return kept;
}

}  // namespace

SerialFilterBackend::SerialFilterBackend(platform::HidBackend& inner, std::wstring serialNumber)
    : m_inner(inner), m_serialNumber(std::move(serialNumber)) {}

// The serial as --list shows it, control characters and backslashes as \xNN:
// a form that names one serial only and that a user can type.
bool SerialFilterBackend::Shows(const platform::HidDeviceInfo& info) const {
    return platform::EscapeControlCharacters(AsListed(info.serialNumber)) == m_serialNumber;
}

std::vector<platform::HidDeviceInfo> SerialFilterBackend::Enumerate(uint16_t vendorId, uint16_t productId) {
    std::vector<platform::HidDeviceInfo> shown;
    for (platform::HidDeviceInfo& info : m_inner.Enumerate(vendorId, productId)) {
        if (Shows(info)) shown.push_back(std::move(info));
    }
    return shown;
}

platform::HidOpenResult SerialFilterBackend::OpenInterface(const std::wstring& path, platform::HidAccess access,
                                                           const platform::HidOpenOptions& options) {
    // The device logic opens only paths it was shown; a box off the bus while
    // it restarts is not listed, yet its path must still reach the inner bus.
    return m_inner.OpenInterface(path, access, options);
}

ScopedSerialFilter::ScopedSerialFilter(std::wstring serialNumber)
    : m_previous(platform::CurrentHidBackend()), m_filter(m_previous, std::move(serialNumber)) {
    platform::SetHidBackend(&m_filter);
}

ScopedSerialFilter::~ScopedSerialFilter() { platform::SetHidBackend(&m_previous); }
