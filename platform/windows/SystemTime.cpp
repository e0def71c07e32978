// The tick and the local time on Windows: GetTickCount, which wraps after
// 49.7 days as the tool's tick does, and GetLocalTime for log stamps.
#include "platform/SystemTime.h"

#include "platform/windows/WindowsApi.h"

namespace platform {

uint32_t SystemTickCount() { return static_cast<uint32_t>(::GetTickCount()); }

LocalTime SystemLocalTime() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace platform
