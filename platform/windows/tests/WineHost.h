// Tests that need what wine provides (its two virtual HID devices, vendor
// 0x845E) run only under wine; on a real Windows machine they are skipped.
#pragma once

#include "platform/windows/WindowsApi.h"

namespace platform::windows::test {

inline bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

constexpr uint16_t kWineVendorId = 0x845E;  // wine's virtual mouse and keyboard
constexpr uint16_t kWineMouseProductId = 0x0001;
constexpr uint16_t kWineKeyboardProductId = 0x0002;

}  // namespace platform::windows::test
