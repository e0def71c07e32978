// The tick and the local time on Linux: the steady clock, the C library's
// local time zone.
#include "platform/SystemTime.h"

#include <chrono>
#include <ctime>

namespace platform {

uint32_t SystemTickCount() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

LocalTime SystemLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    // tm_gmtoff: seconds east of UTC, daylight saving included (glibc).
    return LocalTime{parts.tm_year + 1900,
                     parts.tm_mon + 1,
                     parts.tm_mday,
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec,
                     static_cast<int>(parts.tm_gmtoff / 60)};
}

}  // namespace platform
