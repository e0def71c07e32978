// File names on Linux: bytes, read and written as UTF-8.
#include "platform/FileNames.h"

namespace platform {

std::filesystem::path PathFromText(const CString& name) { return std::filesystem::path(ToUtf8(name)); }

CString PathText(const std::filesystem::path& path) { return FromUtf8(path.native()); }

}  // namespace platform
