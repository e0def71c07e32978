// How every file of ours sees the Windows headers, set before the first of
// them: the lean header set of <windows.h> (no OLE, no sockets), the
// wide-character (W) names and types (UNICODE: TCHAR is WCHAR, LoadImage
// means LoadImageW) and no min/max macros. Included by WindowsApi.h and
// Win32Types.h, so the settings are the same whichever of the two a file
// includes first (<winnt.h>, which both bring, fixes TCHAR at its first
// inclusion).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
