#include "platform/windows/WritableFileOpen.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/SystemErrorText.h"
#include "platform/WritableFile.h"
#include "platform/windows/WindowsErrorText.h"

namespace platform {

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() {
        if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return m_handle; }
    HANDLE Release() {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE m_handle;
};

OpenedFileFacts FactsOfAttributes(DWORD attributes) {
    OpenedFileFacts facts;
    facts.symbolicLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    facts.regularFile = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    facts.linkCount = 1;
    facts.ownedByUser = true;  // access lists decide on Windows (see the header)
    facts.ownedByFolderOwner = true;
    return facts;
}

// The facts of what the open returned; false (with `reason`) when they
// cannot be read.
bool FactsOfOpened(HANDLE file, OpenedFileFacts& facts, std::wstring& reason) {
    // A device (NUL, CON, COM1) or a pipe has no file information to ask for.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        facts = FactsOfAttributes(0);
        facts.regularFile = false;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        reason = WindowsErrorText(::GetLastError());
        return false;
    }
    facts = FactsOfAttributes(info.dwFileAttributes);
    facts.linkCount = info.nNumberOfLinks;
    return true;
}

}  // namespace

HANDLE OpenWritableFile(const std::filesystem::path& path, WriteStart start, FileSharing sharing,
                        std::wstring& reason) {
    reason.clear();
    const std::wstring leaf = path.filename().native();
    if (leaf.empty() || leaf == L"." || leaf == L"..") {
        reason = RefusalOfOpenedFile(OpenedFileFacts{.regularFile = false});
        return INVALID_HANDLE_VALUE;
    }

    const DWORD before = ::GetFileAttributesW(path.c_str());
    if (before != INVALID_FILE_ATTRIBUTES) {
        reason = RefusalOfOpenedFile(FactsOfAttributes(before));
        if (!reason.empty()) return INVALID_HANDLE_VALUE;
    }

    const DWORD share = sharing == FileSharing::Readers ? FILE_SHARE_READ : 0;
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        reason = WindowsErrorText(::GetLastError());
        return INVALID_HANDLE_VALUE;
    }

    OpenedFileFacts facts;
    if (!FactsOfOpened(file.Get(), facts, reason)) return INVALID_HANDLE_VALUE;
    reason = RefusalOfOpenedFile(facts);
    if (!reason.empty()) return INVALID_HANDLE_VALUE;

    if (start == WriteStart::FromStart) {
        LARGE_INTEGER zero{};
        if (!::SetFilePointerEx(file.Get(), zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.Get())) {
            reason = WindowsErrorText(::GetLastError());
            return INVALID_HANDLE_VALUE;
        }
    }
    return file.Release();
}

std::FILE* OpenWritableFileFromStart(const std::filesystem::path& fileName, std::wstring* reason) {
    std::wstring why;
    const HANDLE handle = OpenWritableFile(fileName, WriteStart::FromStart, FileSharing::Readers, why);
    if (handle == INVALID_HANDLE_VALUE) {
        if (reason != nullptr) *reason = why;
        return nullptr;
    }
    // Binary mode: the bytes are the same as on Linux, no CR is added.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        if (reason != nullptr) *reason = SystemErrorText(errno);
        ::CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr) {
        if (reason != nullptr) *reason = SystemErrorText(errno);
        ::_close(fd);
    }
    return file;
}

}  // namespace platform
