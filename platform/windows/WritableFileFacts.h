// What the Windows opens of written files share: a handle that closes itself,
// the rule's facts from the file information, the name Win32 would give a
// file, and the file calls relative to an open folder (the native
// NtCreateFile and NtSetInformationFile with the folder as root directory:
// Win32 has no such open).
#pragma once

#include <filesystem>
#include <string>

#include "platform/WritableFile.h"
#include "platform/windows/WindowsApi.h"

namespace platform {

class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : m_handle(handle) {}
    ~OwnedHandle() {
        if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE Get() const { return m_handle; }
    HANDLE Release() {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE m_handle;
};

OpenedFileFacts FactsOfAttributes(DWORD attributes);

// The facts of what an open returned; false (with `reason`) when they cannot
// be read.
bool FactsOfOpened(HANDLE file, OpenedFileFacts& facts, std::wstring& reason);

// What `name` (one name in the folder `folderPath`, empty: the current
// directory) stands for once Win32 has read it: a file `leaf` in the folder
// (trailing dots and spaces dropped, as CreateFileW drops them), a device
// (NUL, CON, COM1 ...) or nothing usable (empty, ".", "..", a folder part).
enum class NameKind { File, Device, Invalid };
NameKind Win32NameOf(const std::filesystem::path& folderPath, const std::wstring& name, std::wstring& leaf);

// Opens (or creates, by `disposition`: FILE_OPEN, FILE_CREATE, FILE_OPEN_IF)
// `leaf` relative to the open folder `folder`, case-insensitive as Win32,
// synchronous, never following a reparse point at the name (it is opened
// itself), not inherited. `anyKind`: a directory is opened too; otherwise
// only a file. INVALID_HANDLE_VALUE with the Win32 error on failure.
HANDLE OpenInFolder(HANDLE folder, const std::wstring& leaf, DWORD access, DWORD share, DWORD disposition, bool anyKind,
                    DWORD& error);

// Gives the open `file` (opened with DELETE access) the name `leaf` in the
// open folder `folder`, replacing a file of that name. False with the Win32
// error on failure.
bool RenameInFolder(HANDLE file, HANDLE folder, const std::wstring& leaf, DWORD& error);

}  // namespace platform
