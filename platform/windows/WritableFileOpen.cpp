/*
 * Opens a folder as a handle and then a file for writing relative to that handle, returning the
 * raw handle or INVALID_HANDLE_VALUE with `reason` filled in. OpenWritableFile splits a path into
 * its parent and its last name, opens the parent with OpenWritableFolder and passes that handle to
 * OpenWritableFileIn for the duration of the call. OpenWritableFileIn checks whatever already sits
 * at the name, then opens or creates the file, checks the opened handle again, and empties the
 * file only after both checks pass.
 */
#include "platform/windows/WritableFileOpen.h"

#include <cerrno>

#include "platform/SystemErrorText.h"
#include "platform/WritableFile.h"
#include "platform/windows/WindowsErrorText.h"
#include "platform/windows/WritableFileFacts.h"

namespace platform {

HANDLE OpenWritableFolder(const std::filesystem::path& path, std::wstring& reason) {
    reason.clear();
    // An empty path, which is what parent_path gives for a bare name like "run.log", opens ".".
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory, and all three share
    // flags leave other openers unblocked.
    OwnedHandle folder(::CreateFileW(path.empty() ? L"." : path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.Get() == INVALID_HANDLE_VALUE) {
        reason = WindowsErrorText(::GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder.Get(), &info)) {
        reason = WindowsErrorText(::GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    // CreateFileW also succeeds on a plain file, so only this attribute test turns a file into the
    // ENOTDIR refusal.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        reason = SystemErrorText(ENOTDIR);
        return INVALID_HANDLE_VALUE;
    }
    // On every earlier return the handle stays with `folder`; only here is ownership handed to the
    // caller.
    return folder.Release();
}

HANDLE OpenWritableFileIn(HANDLE folder, const std::filesystem::path& folderPath, const std::wstring& name,
                          WriteStart start, FileSharing sharing, std::wstring& reason) {
    reason.clear();
    std::wstring leaf;
    // A device name (NUL, CON ...) is never opened; nor is a name of no file.
    if (Win32NameOf(folderPath, name, leaf) != NameKind::File) {
        reason = RefusalOfOpenedFile(OpenedFileFacts{.regularFile = false});
        return INVALID_HANDLE_VALUE;
    }

    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD error = 0;
    {
        // Whatever is at the name now, opened for its attributes alone.
        const OwnedHandle before(OpenInFolder(folder, leaf, 0, shareAll, FILE_OPEN, true, error));
        OpenedFileFacts facts;
        // A name with nothing behind it yet fails this probe and skips the check, so FILE_OPEN_IF
        // below can create it.
        if (before.Get() != INVALID_HANDLE_VALUE && FactsOfOpened(before.Get(), facts, reason)) {
            reason = RefusalOfOpenedFile(facts);
            if (!reason.empty()) return INVALID_HANDLE_VALUE;
        }
        // Drops any text a failed probe left behind so that it cannot block the open.
        reason.clear();
    }

    // Readers shares read access only; None shares nothing.
    const DWORD share = sharing == FileSharing::Readers ? FILE_SHARE_READ : 0;
    OwnedHandle file(OpenInFolder(folder, leaf, GENERIC_WRITE, share, FILE_OPEN_IF, false, error));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        reason = WindowsErrorText(error);
        return INVALID_HANDLE_VALUE;
    }

    // Checked again on the handle actually opened, since the name may have been replaced after the
    // probe.
    OpenedFileFacts facts;
    if (!FactsOfOpened(file.Get(), facts, reason)) return INVALID_HANDLE_VALUE;
    reason = RefusalOfOpenedFile(facts);
    if (!reason.empty()) return INVALID_HANDLE_VALUE;

    // The file is emptied only here, after the rule has passed, so a refused file keeps its
    // contents. Moving to offset 0 and then calling SetEndOfFile cuts the file to zero bytes.
    if (start == WriteStart::FromStart) {
        LARGE_INTEGER zero{};
        if (!::SetFilePointerEx(file.Get(), zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.Get())) {
            reason = WindowsErrorText(::GetLastError());
            return INVALID_HANDLE_VALUE;
        }
    }
    return file.Release();
}

HANDLE OpenWritableFile(const std::filesystem::path& path, WriteStart start, FileSharing sharing,
                        std::wstring& reason) {
    const std::filesystem::path folderPath = path.parent_path();
    const OwnedHandle folder(OpenWritableFolder(folderPath, reason));
    if (folder.Get() == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    // For example, "logs/run.log" opens the folder "logs" and passes the name "run.log".
    return OpenWritableFileIn(folder.Get(), folderPath, path.filename().native(), start, sharing, reason);
}

}  // namespace platform
