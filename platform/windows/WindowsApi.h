// The one way into the Win32 API: every file of ours that needs a Windows
// header includes this one, never <windows.h> itself. It asks for the lean
// header set (no OLE, no sockets), the wide-character (W) functions and no
// min/max macros (WindowsHeaderOptions.h). Only files of the windows folders
// include it: the shared headers take their Win32 types from
// platform/Win32Types.h, which does without <windows.h>, so its
// function-name macros never reach a shared file. Our Win32 code calls such
// functions by their W name (LoadImageW, CreateDialogParamW).
#pragma once

#include "platform/windows/WindowsHeaderOptions.h"

#include <windows.h>

// Function-name macros of <windows.h> that rename a name of ours in a
// Windows file that includes a shared header after this one: with UNICODE,
// LoadImage means LoadImageW, and CDevice::LoadImage (device/Device.h, which
// app/windows/Application.cpp includes after this header) would be declared
// there under another name than in every other file.
#undef LoadImage
