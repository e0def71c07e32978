// Names the dialog and the command line share.
#pragma once

#include "device/ReleaseNumber.h"

constexpr const char* kToolProgram = "zemk-r4b-update";
constexpr const char* kToolVersion = kReleaseVersionText;
// The device log's name: its file is "<name>-<serial>.log", as the dialog's.
constexpr const wchar_t* kToolLogName = L"ZEMKRUpdate";
