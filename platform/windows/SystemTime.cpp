// The tick and the local time on Windows: GetTickCount, which wraps after
// 49.7 days as the tool's tick does, and the local time of log stamps with
// its offset from UTC.
#include "platform/SystemTime.h"

#include <cstdint>

#include "platform/windows/WindowsApi.h"

namespace platform {

uint32_t SystemTickCount() { return static_cast<uint32_t>(::GetTickCount()); }

namespace {

int64_t FileTimeUnits(const SYSTEMTIME& time) {
    FILETIME units{};
    ::SystemTimeToFileTime(&time, &units);
    return static_cast<int64_t>((static_cast<uint64_t>(units.dwHighDateTime) << 32) | units.dwLowDateTime);
}

}  // namespace

LocalTime SystemLocalTime() {
    // One instant in UTC and in the local time zone (its rules for that
    // date, daylight saving included): their difference is the offset.
    SYSTEMTIME utc{};
    ::GetSystemTime(&utc);
    SYSTEMTIME now{};
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &now)) {
        ::GetLocalTime(&now);
        utc = now;
    }
    constexpr int64_t kUnitsPerMinute = 60LL * 10000000LL;  // FILETIME counts 100 ns
    const int64_t offset = (FileTimeUnits(now) - FileTimeUnits(utc)) / kUnitsPerMinute;
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, static_cast<int>(offset)};
}

}  // namespace platform
