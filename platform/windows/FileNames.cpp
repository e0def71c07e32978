// File names on Windows: wide strings, as the texts of the system are.
#include "platform/FileNames.h"

namespace platform {

std::filesystem::path PathFromText(const CString& name) { return std::filesystem::path(name); }

CString PathText(const std::filesystem::path& path) { return path.native(); }

}  // namespace platform
