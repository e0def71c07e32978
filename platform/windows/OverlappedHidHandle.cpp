#include "platform/windows/OverlappedHidHandle.h"

#include <limits>

#include "platform/Text.h"
#include "platform/windows/WindowsApi.h"

namespace platform::windows {

std::shared_ptr<OverlappedHidHandle> OverlappedHidHandle::Create(void* handle, HidAccess access, std::wstring* reason) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (reason != nullptr) *reason = Format(L"cannot create the event of a transfer (error %lu)", error);
        return nullptr;
    }
    return std::shared_ptr<OverlappedHidHandle>(new OverlappedHidHandle(handle, event, access));
}

OverlappedHidHandle::OverlappedHidHandle(void* handle, void* event, HidAccess access)
    : m_access(access), m_handle(handle), m_event(event) {}

OverlappedHidHandle::~OverlappedHidHandle() {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseHandlesLocked();
}

void OverlappedHidHandle::CloseHandlesLocked() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    if (m_event != nullptr) CloseHandle(m_event);
    m_handle = INVALID_HANDLE_VALUE;
    m_event = nullptr;
}

void OverlappedHidHandle::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) return;
    m_closed = true;
    if (m_running) {
        // Cancels the transfer of the other thread; it completes at once as
        // cancelled and closes the handles as it ends.
        CancelIoEx(m_handle, nullptr);
    } else {
        CloseHandlesLocked();
    }
}

bool OverlappedHidHandle::TransferRunning() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_running;
}

bool OverlappedHidHandle::Transfer(uint8_t* readInto, const uint8_t* writeFrom, size_t length, size_t& transferred) {
    if (length > std::numeric_limits<DWORD>::max()) return false;
    std::lock_guard<std::mutex> one(m_operation);
    HANDLE handle;
    HANDLE event;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed) return false;
        m_running = true;
        handle = m_handle;
        event = m_event;
    }
    ResetEvent(event);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    const DWORD bytes = static_cast<DWORD>(length);
    const BOOL done = readInto != nullptr ? ReadFile(handle, readInto, bytes, nullptr, &overlapped)
                                          : WriteFile(handle, writeFrom, bytes, nullptr, &overlapped);
    const bool pending = !done && GetLastError() == ERROR_IO_PENDING;
    if (pending) {
        // Close may have come while the transfer was being issued, too early
        // for its cancel to find it: cancel it here then.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed) CancelIoEx(handle, &overlapped);
    }
    DWORD count = 0;
    bool ok = false;
    if (done || pending) ok = GetOverlappedResult(handle, &overlapped, &count, TRUE) != FALSE;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = false;
        if (m_closed) {
            CloseHandlesLocked();
            ok = false;  // a transfer that Close overtook counts as cancelled
        }
    }
    transferred = count;
    return ok;
}

bool OverlappedHidHandle::DoRead(uint8_t* buffer, size_t length, size_t& received) {
    if (m_access != HidAccess::Read || buffer == nullptr || length == 0) return false;
    size_t count = 0;
    if (!Transfer(buffer, nullptr, length, count)) return false;
    received = count < length ? count : length;
    return true;
}

bool OverlappedHidHandle::DoWrite(const uint8_t* report, size_t length) {
    if (m_access != HidAccess::Write || report == nullptr || length == 0) return false;
    size_t count = 0;
    if (!Transfer(nullptr, report, length, count)) return false;
    return count == length;
}

}  // namespace platform::windows
