// An open HID interface on Windows: a HidHandle on one handle opened for
// overlapped I/O. Each read or write is issued overlapped and then waited
// for, so that Close, from any thread, can cancel it (CancelIoEx): a read
// that waits for a report ends at once, as on Linux, instead of holding the
// reader until a report comes or the device goes.
//
// The handle is closed by whichever comes last: Close, or the end of the read
// or write that was running when Close came. So the handle value is never
// reused under a running operation. Windows keeps the report-ID byte in the
// buffer both ways: reads deliver it in front and writes send it, as the
// shared layout wants.
//
// A write is bounded (Windows' HID class driver gives it no time limit of its
// own): a box that stays on the bus but takes no output report would hold the
// pass for ever. A write that has not ended within its bound is cancelled
// (CancelIoEx) and waited for once more; it then fails. A write that not even
// the cancel ends still owns its OVERLAPPED and its copy of the report: both
// are parked in the handle, which takes no further write (every later one
// fails at once), and freed when the handle goes if the write has ended by
// then, else left allocated for good, since the system may still complete
// into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Hid.h"

namespace platform::windows {

// The bound of a write: that of Linux's HID driver, whose output reports to
// an interrupt endpoint give up after 5000 ms (USB_CTRL_SET_TIMEOUT).
constexpr uint32_t kWriteCompleteBoundMs = 5000;
// The bound of the wait for a cancelled write to end.
constexpr uint32_t kWriteCancelBoundMs = 1000;

struct OverlappedWriteBounds {
    uint32_t completeMs = kWriteCompleteBoundMs;
    uint32_t cancelMs = kWriteCancelBoundMs;
    // Cancels the write (handle, OVERLAPPED*); null: CancelIoEx. Tests put a
    // cancel here that never takes effect.
    void (*cancel)(void* handle, void* overlapped) = nullptr;
};

class OverlappedHidHandle final : public HidHandle {
public:
    // Takes ownership of `handle` (a handle opened with FILE_FLAG_OVERLAPPED;
    // closed on failure too). Null when the event for its operations could not
    // be created; `reason` then says why in fixed words.
    static std::shared_ptr<OverlappedHidHandle> Create(void* handle, HidAccess access, std::wstring* reason,
                                                       const OverlappedWriteBounds& bounds = {});
    ~OverlappedHidHandle() override;
    OverlappedHidHandle(const OverlappedHidHandle&) = delete;
    OverlappedHidHandle& operator=(const OverlappedHidHandle&) = delete;

    // Cancels the read or write in progress, if any, and makes every later one
    // fail. Idempotent; never waits for the device.
    void Close() override;

    // True from the moment a read or write starts until it ends (for tests
    // that must close the handle under a running transfer).
    bool TransferRunning();

    // True once a write outlived its bound and its cancel: the handle takes
    // no more writes.
    bool WriteStuck();

protected:
    // False on a handle opened for writing, on a closed handle, when Close
    // cancelled the read, and when the device is gone.
    bool DoRead(uint8_t* buffer, size_t length, size_t& received) override;
    // False unless the whole report was taken within the bound; false at once
    // on a handle whose earlier write never ended.
    bool DoWrite(const uint8_t* report, size_t length) override;

private:
    struct WriteSlot;  // a write's OVERLAPPED and its copy of the report

    OverlappedHidHandle(void* handle, void* event, HidAccess access, const OverlappedWriteBounds& bounds);
    // Takes the handle for one transfer; false when it is closed or unusable.
    bool BeginTransfer(void*& handle, void*& event);
    // Ends a transfer; false (the transfer counts as failed) when Close came meanwhile.
    bool EndTransfer();
    void CloseHandlesLocked();

    const HidAccess m_access;
    const OverlappedWriteBounds m_bounds;
    std::mutex m_operation;  // one transfer at a time: they share the event and the write slot
    std::unique_ptr<WriteSlot> m_writeSlot;
    std::mutex m_lock;  // guards everything below
    void* m_handle;
    void* m_event;  // manual-reset, unnamed: completion of the running transfer
    bool m_closed = false;
    bool m_running = false;
    std::unique_ptr<WriteSlot> m_parked;  // the write that not even its cancel ended; null: none
};

}  // namespace platform::windows
