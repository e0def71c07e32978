// File names between the system's texts (wide strings) and the file system.
// On Windows a path is a wide string already; on Linux it is bytes, which the
// tool reads and writes as UTF-8. Shared code never calls path::string() or
// builds a path from a narrow string: both would go through the ANSI code
// page on Windows and lose (or throw on) any character outside it.
#pragma once

#include <filesystem>

#include "platform/Text.h"

namespace platform {

// The file name that a text names.
std::filesystem::path PathFromText(const CString& name);

// A path as text, for a status line, the log or the terminal.
CString PathText(const std::filesystem::path& path);

}  // namespace platform
