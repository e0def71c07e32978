// The Win32 scalar types, status codes and window-message constants that the
// shared code names (platform/Win32Types.h): on Windows, the system's own.
#pragma once

#include "platform/windows/WindowsApi.h"
