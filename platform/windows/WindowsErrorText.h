// Reasons for failed Win32 file calls in the tool's own fixed words (never
// the system's message text, which follows the user's language): the words
// that the C library gives for the same failures on Linux where there is
// one, so a reason reads the same on both.
#pragma once

#include <string>

#include "platform/windows/WindowsApi.h"

namespace platform {

std::wstring WindowsErrorText(DWORD error);

}  // namespace platform
