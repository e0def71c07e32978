// The machine's name on Windows: GetComputerNameW (the NetBIOS name), as UTF-8.
#include "platform/HostName.h"

#include "platform/Text.h"
#include "platform/windows/WindowsApi.h"

namespace platform {

std::string HostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &length)) return {};
    return ToUtf8(std::wstring_view(name, length));
}

}  // namespace platform
