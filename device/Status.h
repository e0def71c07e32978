// Status values of Open and Close, as the Win32 build knows them.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <winerror.h>
#else
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
#endif
