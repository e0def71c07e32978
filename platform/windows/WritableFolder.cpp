// WritableFolder on Windows: the folder's handle (FILE_FLAG_BACKUP_SEMANTICS),
// the files opened with NtCreateFile and renamed with NtSetInformationFile
// relative to it.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/SystemErrorText.h"
#include "platform/WritableFile.h"
#include "platform/windows/WindowsErrorText.h"
#include "platform/windows/WritableFileFacts.h"
#include "platform/windows/WritableFileOpen.h"

namespace platform {

namespace {

HANDLE FolderOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

void SetReason(std::wstring* reason, const std::wstring& text) {
    if (reason != nullptr) *reason = text;
}

// A name for the temporary file of `leaf` that is not likely to be taken.
std::wstring TemporaryName(const std::wstring& leaf) {
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::random_device random;
    const uint64_t value = (static_cast<uint64_t>(random()) << 32) | random();
    std::wstring suffix(16, L'0');
    for (size_t i = 0; i < suffix.size(); ++i) suffix[i] = kHex[(value >> (4 * i)) & 0xF];
    return L"." + leaf + L"." + suffix + L".tmp";
}

// A new file under a temporary name in `folder`, never one that is there
// already, open for writing and for its rename.
HANDLE CreateTemporary(HANDLE folder, const std::wstring& leaf, std::wstring& reason) {
    constexpr int kAttempts = 16;
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < kAttempts && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS);
         ++attempt) {
        const HANDLE file =
            OpenInFolder(folder, TemporaryName(leaf), GENERIC_WRITE | DELETE, 0, FILE_CREATE, false, error);
        if (file != INVALID_HANDLE_VALUE) return file;
    }
    reason = WindowsErrorText(error);
    return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, std::string_view bytes, std::wstring& reason) {
    constexpr size_t kMaxChunkBytes = 1u << 30;
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunkBytes));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
            reason = WindowsErrorText(::GetLastError());
            return false;
        }
        if (written == 0) {
            reason = WindowsErrorText(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

std::unique_ptr<WritableFolder> WritableFolder::Open(const std::filesystem::path& folder, std::wstring* reason) {
    std::wstring why;
    const HANDLE handle = OpenWritableFolder(folder, why);
    if (handle == INVALID_HANDLE_VALUE) {
        SetReason(reason, why);
        return nullptr;
    }
    return std::unique_ptr<WritableFolder>(new WritableFolder(reinterpret_cast<intptr_t>(handle), folder));
}

WritableFolder::~WritableFolder() { ::CloseHandle(FolderOf(m_handle)); }

std::FILE* WritableFolder::OpenFromStart(const std::filesystem::path& name, std::wstring* reason) const {
    std::wstring why;
    const HANDLE handle =
        OpenWritableFileIn(FolderOf(m_handle), m_path, name.native(), WriteStart::FromStart, FileSharing::Readers, why);
    if (handle == INVALID_HANDLE_VALUE) {
        SetReason(reason, why);
        return nullptr;
    }
    // Binary mode: the bytes are the same as on Linux, no CR is added.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        SetReason(reason, SystemErrorText(errno));
        ::CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr) {
        SetReason(reason, SystemErrorText(errno));
        ::_close(fd);
    }
    return file;
}

bool WritableFolder::ReplaceWhole(const std::filesystem::path& name, std::string_view bytes,
                                  std::wstring* reason) const {
    const HANDLE folder = FolderOf(m_handle);
    std::wstring leaf;
    if (Win32NameOf(m_path, name.native(), leaf) != NameKind::File) {
        SetReason(reason, RefusalOfOpenedFile(OpenedFileFacts{.regularFile = false}));
        return false;
    }
    DWORD error = 0;
    std::wstring why;
    {
        // The file that will be replaced: only one the tool may write itself.
        const OwnedHandle before(OpenInFolder(folder, leaf, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              FILE_OPEN, true, error));
        OpenedFileFacts facts;
        if (before.Get() != INVALID_HANDLE_VALUE) {
            if (!FactsOfOpened(before.Get(), facts, why)) {
                SetReason(reason, why);
                return false;
            }
            why = RefusalOfOpenedFile(facts);
            if (!why.empty()) {
                SetReason(reason, why);
                return false;
            }
        }
    }

    OwnedHandle file(CreateTemporary(folder, leaf, why));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        SetReason(reason, why);
        return false;
    }
    bool done = WriteAll(file.Get(), bytes, why);
    // On the disk before it takes the name: a crash leaves the old file or the new one.
    if (done && !::FlushFileBuffers(file.Get())) {
        why = WindowsErrorText(::GetLastError());
        done = false;
    }
    if (done && !RenameInFolder(file.Get(), folder, leaf, error)) {
        why = WindowsErrorText(error);
        done = false;
    }
    if (!done) {
        // Gone when the handle closes.
        // FILE_DISPOSITION_INFO's one member, whose name <windows.h> turns into DeleteFileW.
        BOOLEAN dispose = TRUE;
        ::SetFileInformationByHandle(file.Get(), FileDispositionInfo, &dispose, sizeof dispose);
        SetReason(reason, why);
    }
    return done;
}

}  // namespace platform
