// The C library's words for an errno value, for reasons the tool prints or
// logs. Thread-safe: the reader thread and the worker may fail at once.
#pragma once

#include <string>

namespace platform {

std::wstring SystemErrorText(int error);

}  // namespace platform
