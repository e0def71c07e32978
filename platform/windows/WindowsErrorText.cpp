/*
 * Maps Win32 error codes from file calls to fixed English reasons. Codes that fail in the same way
 * share one text, so sharing and lock violations both read "another program holds it open", and
 * nine device and network faults all read "Input/output error". Any code not listed falls back to
 * its number.
 */
#include "platform/windows/WindowsErrorText.h"

#include "platform/Text.h"

namespace platform {

// The reason depends only on the code; nothing is asked of the system.
std::wstring WindowsErrorText(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return L"Permission denied";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return L"another program holds it open";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return L"No such file or directory";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return L"No space left on device";
        case ERROR_FILE_TOO_LARGE:
            return L"File too large";
        case ERROR_WRITE_PROTECT:
            return L"Read-only file system";
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            return L"Invalid file name";
        case ERROR_FILENAME_EXCED_RANGE:
            return L"File name too long";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
            return L"Cannot allocate memory";
        case ERROR_HANDLE_EOF:
        case ERROR_CRC:
        case ERROR_SEEK:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_NETNAME_DELETED:
        case ERROR_UNEXP_NET_ERR:
            return L"Input/output error";
        default:
            // An unlisted code n becomes "Windows error n", printed unsigned, so the caller always
            // gets some text.
            return Format(L"Windows error %u", static_cast<unsigned>(error));
    }
}

}  // namespace platform
