// The release number of this build: shown in the window title and the status
// text after the release step, and written into the box. One definition.
#pragma once

#include <cstdint>

constexpr uint8_t kReleaseTarget = 17;
constexpr uint8_t kReleaseMajor = 1;
constexpr uint8_t kReleaseMinor = 0;
constexpr uint8_t kReleasePatch = 1;
