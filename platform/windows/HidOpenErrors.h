// What a Windows error met while opening a box's interface means to the tool.
// Every error maps to one class of platform/Hid.h: absence (no reason line in
// the device log), one of the fixed reasons (permission denied; the node is
// not this box), or Other. The detail line that goes to the terminal is in
// the tool's own fixed words with the error number, never the system's
// message text, which depends on the language of the installation.
#pragma once

#include <string>

#include "platform/Hid.h"

namespace platform::windows {

// The class of an error of CreateFileW on a device path the walk listed, or of
// a query on the handle it opened.
HidOpenError OpenErrorOf(unsigned long windowsError);

// "<path>: <fixed words> (error <n>)".
std::wstring OpenFailureReason(const std::wstring& devicePath, unsigned long windowsError);

}  // namespace platform::windows
