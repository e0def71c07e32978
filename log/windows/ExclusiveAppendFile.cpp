// The log file on Windows: one handle, opened by the file's wide name with no
// sharing at all, so no other opener (another instance, an editor, a log
// collector) can read or write it while the tool appends. The bytes are
// written as they are (CR LF comes from the log's text code), never through
// the C runtime's text mode.
#include "log/ExclusiveAppendFile.h"

#include <algorithm>

#include "platform/windows/WindowsErrorText.h"
#include "platform/windows/WritableFileOpen.h"

namespace {

void SetReason(std::wstring* reason, std::wstring text) {
    if (reason != nullptr) *reason = std::move(text);
}

HANDLE AsHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Windows caps one WriteFile at 4 GiB - 1; a log is far smaller, but a call
// never asks for more.
constexpr size_t kMaxChunkBytes = 1u << 30;

}  // namespace

ExclusiveAppendFile::~ExclusiveAppendFile() { CloseAll(); }

bool ExclusiveAppendFile::Open(const std::filesystem::path& name, std::wstring* reason) {
    CloseAll();
    std::wstring why;
    const HANDLE file =
        platform::OpenWritableFile(name, platform::WriteStart::AtEnd, platform::FileSharing::None, why);
    if (file == INVALID_HANDLE_VALUE) {
        SetReason(reason, why);
        return false;
    }
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(file, &length)) {
        SetReason(reason, platform::WindowsErrorText(::GetLastError()));
        ::CloseHandle(file);
        return false;
    }
    m_file = reinterpret_cast<intptr_t>(file);
    m_lengthAtOpen = static_cast<uint64_t>(length.QuadPart);
    return true;
}

bool ExclusiveAppendFile::Write(const std::string& bytes, std::wstring* reason) {
    if (m_file == kClosed) {
        SetReason(reason, platform::WindowsErrorText(ERROR_INVALID_HANDLE));
        return false;
    }
    const HANDLE file = AsHandle(m_file);
    // No other opener shares the file, so its end stays where this handle put it.
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(file, zero, nullptr, FILE_END)) {
        SetReason(reason, platform::WindowsErrorText(::GetLastError()));
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunkBytes));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
            SetReason(reason, platform::WindowsErrorText(::GetLastError()));
            return false;
        }
        if (written == 0) {  // nothing went in: a short write that would repeat forever
            SetReason(reason, platform::WindowsErrorText(ERROR_WRITE_FAULT));
            return false;
        }
        done += written;
    }
    return true;
}

bool ExclusiveAppendFile::Close(std::wstring* reason) {
    if (m_file == kClosed) return m_spare == kClosed;  // a failed close stays failed
    const HANDLE file = AsHandle(m_file);
    // Written bytes may still sit in the cache; a full disk or a lost network
    // share shows only when they are flushed. The handle stays for CutBack.
    if (!::FlushFileBuffers(file)) {
        SetReason(reason, platform::WindowsErrorText(::GetLastError()));
        m_spare = m_file;
        m_file = kClosed;
        return false;
    }
    const bool closed = ::CloseHandle(file) != 0;
    const DWORD error = ::GetLastError();
    m_file = kClosed;
    if (!closed) {
        SetReason(reason, platform::WindowsErrorText(error));
        return false;
    }
    return true;
}

bool ExclusiveAppendFile::CutBack() {
    const intptr_t handle = m_file != kClosed ? m_file : m_spare;
    bool cut = false;
    if (handle != kClosed) {
        LARGE_INTEGER length{};
        length.QuadPart = static_cast<LONGLONG>(m_lengthAtOpen);
        cut = ::SetFilePointerEx(AsHandle(handle), length, nullptr, FILE_BEGIN) && ::SetEndOfFile(AsHandle(handle));
    }
    CloseAll();
    return cut;
}

void ExclusiveAppendFile::CloseAll() {
    if (m_file != kClosed) ::CloseHandle(AsHandle(m_file));
    if (m_spare != kClosed) ::CloseHandle(AsHandle(m_spare));
    m_file = kClosed;
    m_spare = kClosed;
}
