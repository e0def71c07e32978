// The operating system's two readings of time that the real clock
// (platform/RealClock.cpp) hands on: the wrapping millisecond tick and the
// local wall-clock time of log stamps. Every wait of the real clock runs on
// the standard library's steady clock, whatever the platform.
#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace platform {

// Milliseconds since an arbitrary start (on Windows, since the system
// started); wraps from 0xFFFFFFFF to 0.
uint32_t SystemTickCount();

// The local wall-clock time, to the second, with the local time zone's
// offset from UTC at that moment.
LocalTime SystemLocalTime();

}  // namespace platform
