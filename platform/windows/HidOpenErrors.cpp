#include "platform/windows/HidOpenErrors.h"

#include "platform/Text.h"
#include "platform/windows/WindowsApi.h"

namespace platform::windows {

namespace {

// "A device which does not exist was specified": not in every SDK's headers.
constexpr DWORD kErrorNoSuchDevice = 433;

struct ErrorRow {
    DWORD error;
    HidOpenError kind;
    const wchar_t* words;
};

// The device went between the walk and the open (the box left the bus, or is
// restarting), the OS refused this user or this moment, or something else.
constexpr ErrorRow kErrors[] = {
    {ERROR_FILE_NOT_FOUND, HidOpenError::Absent, L"not present"},
    {ERROR_PATH_NOT_FOUND, HidOpenError::Absent, L"not present"},
    {ERROR_DEV_NOT_EXIST, HidOpenError::Absent, L"the device is gone"},
    {kErrorNoSuchDevice, HidOpenError::Absent, L"the device is gone"},
    {ERROR_DEVICE_NOT_CONNECTED, HidOpenError::Absent, L"the device is not connected"},
    {ERROR_DEVICE_REMOVED, HidOpenError::Absent, L"the device was removed"},
    {ERROR_ACCESS_DENIED, HidOpenError::PermissionDenied, L"access denied"},
    {ERROR_SHARING_VIOLATION, HidOpenError::PermissionDenied, L"another program holds it without sharing"},
    {ERROR_PRIVILEGE_NOT_HELD, HidOpenError::PermissionDenied, L"access denied"},
};

const ErrorRow* RowOf(unsigned long windowsError) {
    for (const ErrorRow& row : kErrors) {
        if (row.error == windowsError) return &row;
    }
    return nullptr;
}

}  // namespace

HidOpenError OpenErrorOf(unsigned long windowsError) {
    const ErrorRow* row = RowOf(windowsError);
    return row != nullptr ? row->kind : HidOpenError::Other;
}

std::wstring OpenFailureReason(const std::wstring& devicePath, unsigned long windowsError) {
    const ErrorRow* row = RowOf(windowsError);
    return Format(L"%s: %s (error %lu)", devicePath, row != nullptr ? row->words : L"the system refused it",
                  windowsError);
}

}  // namespace platform::windows
