#include "platform/RegularFileReader.h"

#include <algorithm>

#include "platform/windows/WindowsApi.h"
#include "platform/windows/WindowsErrorText.h"

namespace platform {

struct RegularFileReader::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    uint64_t size = 0;
    ~Handle() {
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
};

RegularFileReader::RegularFileReader() = default;
RegularFileReader::~RegularFileReader() = default;

RegularFileReader::OpenResult RegularFileReader::Open(const std::filesystem::path& fileName, std::wstring& reason) {
    m_handle.reset();
    reason.clear();
    auto handle = std::make_unique<Handle>();
    // CreateFileW never waits on what it opens: a pipe without a free
    // instance fails (ERROR_PIPE_BUSY), a device opens at once. Others may go
    // on writing the file meanwhile (a trace still being recorded).
    handle->file = ::CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A directory cannot be opened without FILE_FLAG_BACKUP_SEMANTICS.
        const DWORD attributes = ::GetFileAttributesW(fileName.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return OpenResult::NotRegularFile;
        }
        reason = WindowsErrorText(error);
        return OpenResult::Failed;
    }
    // A device (NUL, CON, COM1) or a pipe has no file information to ask for.
    if (::GetFileType(handle->file) != FILE_TYPE_DISK) return OpenResult::NotRegularFile;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle->file, &info)) {
        reason = WindowsErrorText(::GetLastError());
        return OpenResult::Failed;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return OpenResult::NotRegularFile;
    handle->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    m_handle = std::move(handle);
    return OpenResult::Opened;
}

uint64_t RegularFileReader::Size() const { return m_handle ? m_handle->size : 0; }

bool RegularFileReader::Read(void* buffer, size_t size, size_t& got, std::wstring& reason) {
    got = 0;
    if (!m_handle) {
        reason = WindowsErrorText(ERROR_INVALID_HANDLE);
        return false;
    }
    DWORD count = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::ReadFile(m_handle->file, buffer, wanted, &count, nullptr)) {
        reason = WindowsErrorText(::GetLastError());
        return false;
    }
    got = count;
    return true;
}

}  // namespace platform
