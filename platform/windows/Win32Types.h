// The Win32 scalar types, status codes and window-message constants that the
// shared code names (platform/Win32Types.h), on Windows: the system's own
// types and codes from <minwindef.h> and <winerror.h>, and WM_USER, IDOK and
// IDCANCEL as constants of our own (Win32Types.cpp checks them against
// <winuser.h>).
//
// Not <windows.h>: this header reaches every shared file, and <windows.h>
// would bring its function-name macros along (LoadImage, CreateEvent,
// PostMessage ... renamed to their W names), which rename our own names.
// <minwindef.h> brings <winnt.h> with it: types, intrinsics and macros such
// as InterlockedIncrement, MemoryBarrier, DELETE or near and far, none of
// them a name of ours, and the empty parameter annotations IN and OUT,
// words of the wire trace, which are taken back here as WindowsApi.h does.
#pragma once

#include "platform/windows/WindowsHeaderOptions.h"

#include <minwindef.h>
#include <winerror.h>

#undef IN
#undef OUT

// <winuser.h> defines these three as macros. A file that included it
// before this header uses those; one that includes it after still sees
// these constants in what it compiled before, with the same values.
#ifndef WM_USER
constexpr UINT WM_USER = 0x0400;
#endif
#ifndef IDOK
constexpr int IDOK = 1;
#endif
#ifndef IDCANCEL
constexpr int IDCANCEL = 2;
#endif
