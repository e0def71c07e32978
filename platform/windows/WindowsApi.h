// The one way into the Win32 API: every file of ours that needs a Windows
// header includes this one, never <windows.h> itself. It asks for the lean
// header set (no OLE, no sockets), the wide-character (W) functions and no
// min/max macros, and takes back the macros that would silently rename our
// own names: with UNICODE, <windows.h> turns LoadImage into LoadImageW, so
// CDevice::LoadImage would be declared under one name in files that see
// this header and called under the other in files that do not - a link
// mismatch at best. Our Win32 code calls such functions by their W name
// (LoadImageW, CreateDialogParamW).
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

#include <windows.h>

// Function-name macros of <windows.h> that collide with names of ours.
#undef LoadImage     // CDevice::LoadImage
#undef CreateDialog  // the dialog tests' fixture
#undef CreateEvent   // platform::Event, the simulated bus
#undef GetMessage
#undef SendMessage
#undef PostMessage
#undef DeleteFile
#undef CreateFile
#undef GetObject
#undef Yield
// Empty parameter-annotation macros of <minwindef.h>: "IN" and "OUT" are
// words of the wire trace.
#undef IN
#undef OUT
