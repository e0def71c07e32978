// The Win32 scalar types, status codes and window-message constants that the
// shared code names (platform/Win32Types.h), with the values of the Windows
// build, for a platform that has no Win32 headers.
#pragma once

#include <cstdint>

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using BOOL = int;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr UINT WM_USER = 0x0400;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
