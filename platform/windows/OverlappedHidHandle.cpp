#include "platform/windows/OverlappedHidHandle.h"

#include <limits>
#include <vector>

#include "platform/Text.h"
#include "platform/windows/WindowsApi.h"

namespace platform::windows {

// The system may write into the OVERLAPPED and read the report until the write
// has completed, cancelled or not (CancelIoEx: "must not free or reuse the
// OVERLAPPED structure ... until they have completed"): both live here, apart
// from the caller's buffer, so a write given up on cannot reach freed memory.
struct OverlappedHidHandle::WriteSlot {
    OVERLAPPED overlapped{};
    std::vector<uint8_t> bytes;
    HANDLE event = nullptr;  // the completion event, kept with a parked write
};

std::shared_ptr<OverlappedHidHandle> OverlappedHidHandle::Create(void* handle, HidAccess access, std::wstring* reason,
                                                                 const OverlappedWriteBounds& bounds) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        if (reason != nullptr) *reason = Format(L"cannot create the event of a transfer (error %lu)", error);
        return nullptr;
    }
    return std::shared_ptr<OverlappedHidHandle>(new OverlappedHidHandle(handle, event, access, bounds));
}

OverlappedHidHandle::OverlappedHidHandle(void* handle, void* event, HidAccess access,
                                         const OverlappedWriteBounds& bounds)
    : m_access(access),
      m_bounds(bounds),
      m_writeSlot(std::make_unique<WriteSlot>()),
      m_handle(handle),
      m_event(event) {}

OverlappedHidHandle::~OverlappedHidHandle() {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseHandlesLocked();
    if (m_parked) {
        if (HasOverlappedIoCompleted(&m_parked->overlapped)) {
            CloseHandle(m_parked->event);
        } else {
            // The system may still complete the write into the slot and
            // signal its event: both stay, on purpose, for the process's life.
            (void)m_parked.release();
        }
    }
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

bool OverlappedHidHandle::WriteStuck() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_parked != nullptr;
}

bool OverlappedHidHandle::BeginTransfer(void*& handle, void*& event) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed || m_parked) return false;
    m_running = true;
    handle = m_handle;
    event = m_event;
    return true;
}

bool OverlappedHidHandle::EndTransfer() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    if (!m_closed) return true;
    CloseHandlesLocked();
    return false;  // a transfer that Close overtook counts as cancelled
}

bool OverlappedHidHandle::DoRead(uint8_t* buffer, size_t length, size_t& received) {
    if (m_access != HidAccess::Read || buffer == nullptr || length == 0) return false;
    if (length > std::numeric_limits<DWORD>::max()) return false;
    std::lock_guard<std::mutex> one(m_operation);
    HANDLE handle;
    HANDLE event;
    if (!BeginTransfer(handle, event)) return false;
    ResetEvent(event);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    const BOOL done = ReadFile(handle, buffer, static_cast<DWORD>(length), nullptr, &overlapped);
    const bool pending = !done && GetLastError() == ERROR_IO_PENDING;
    if (pending) {
        // Close may have come while the read was being issued, too early for
        // its cancel to find it: cancel it here then.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed) CancelIoEx(handle, &overlapped);
    }
    // A read waits for a report as long as none comes: Close ends it.
    DWORD count = 0;
    bool ok = false;
    if (done || pending) ok = GetOverlappedResult(handle, &overlapped, &count, TRUE) != FALSE;
    if (!EndTransfer()) ok = false;
    if (!ok) return false;
    received = count < length ? count : length;
    return true;
}

bool OverlappedHidHandle::DoWrite(const uint8_t* report, size_t length) {
    if (m_access != HidAccess::Write || report == nullptr || length == 0) return false;
    if (length > std::numeric_limits<DWORD>::max()) return false;
    std::lock_guard<std::mutex> one(m_operation);
    HANDLE handle;
    HANDLE event;
    if (!BeginTransfer(handle, event)) return false;
    WriteSlot& slot = *m_writeSlot;
    slot.bytes.assign(report, report + length);
    slot.overlapped = OVERLAPPED{};
    slot.overlapped.hEvent = event;
    ResetEvent(event);
    const BOOL done = WriteFile(handle, slot.bytes.data(), static_cast<DWORD>(length), nullptr, &slot.overlapped);
    const bool pending = !done && GetLastError() == ERROR_IO_PENDING;
    bool ended = !pending;  // a write that failed at once or completed at once has ended
    if (pending) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_closed) CancelIoEx(handle, &slot.overlapped);  // as for a read
        }
        ended = WaitForSingleObject(event, m_bounds.completeMs) == WAIT_OBJECT_0;
        if (!ended) {
            if (m_bounds.cancel != nullptr) {
                m_bounds.cancel(handle, &slot.overlapped);
            } else {
                CancelIoEx(handle, &slot.overlapped);
            }
            ended = WaitForSingleObject(event, m_bounds.cancelMs) == WAIT_OBJECT_0;
        }
    }
    DWORD count = 0;
    bool ok = false;
    if (!ended) {
        // The write still owns the slot and the event: park them, and the
        // handle takes no further write.
        std::lock_guard<std::mutex> guard(m_lock);
        m_parked = std::move(m_writeSlot);
        m_parked->event = m_event;
        m_event = nullptr;
        m_writeSlot = std::make_unique<WriteSlot>();
    } else if (done || pending) {
        // Also a write that completed after all, cancelled or not, tells its
        // own outcome.
        ok = GetOverlappedResult(handle, &slot.overlapped, &count, FALSE) != FALSE;
    }
    if (!EndTransfer()) ok = false;
    return ok && count == length;
}

}  // namespace platform::windows
