// The update dialog's vocabulary shared by its logic and every view: the three
// user messages that the worker posts to the UI thread, the UI states they
// carry, the dialog's control ids and the Win32 scalar types of a message.
// The values are those of the Windows build, so a native view can post them
// as they are.
#pragma once

#include "platform/Win32Types.h"

// Posted by the worker; wParam/lParam as noted.
constexpr UINT WM_UPDATE_STATUS = WM_USER + 100;    // 0x464: 0, 0; the text waits in the pending string
constexpr UINT WM_UPDATE_STATE = WM_USER + 200;     // 0x4C8: UI state, 0
constexpr UINT WM_UPDATE_PROGRESS = WM_USER + 300;  // 0x52C: progress state 0/1/2, progress value

// UI states carried by WM_UPDATE_STATE.
constexpr WPARAM UPDATE_STATE_BUSY = 1;
constexpr WPARAM UPDATE_STATE_SUCCEEDED = 2;
constexpr WPARAM UPDATE_STATE_FAILED = 3;  // a stage failed, or no usable box

// Dialog template 102 and its controls (IDOK "Update", IDCANCEL "Close").
constexpr int IDD_RUPDATE2_DIALOG = 102;
constexpr int IDC_STATUS_TEXT = 1000;
constexpr int IDC_PROGRESS = 1001;
constexpr int IDR_MAINFRAME = 128;  // the application icon
