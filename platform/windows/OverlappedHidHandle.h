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
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Hid.h"

namespace platform::windows {

class OverlappedHidHandle final : public HidHandle {
public:
    // Takes ownership of `handle` (a handle opened with FILE_FLAG_OVERLAPPED;
    // closed on failure too). Null when the event for its operations could not
    // be created; `reason` then says why in fixed words.
    static std::shared_ptr<OverlappedHidHandle> Create(void* handle, HidAccess access, std::wstring* reason);
    ~OverlappedHidHandle() override;
    OverlappedHidHandle(const OverlappedHidHandle&) = delete;
    OverlappedHidHandle& operator=(const OverlappedHidHandle&) = delete;

    // Cancels the read or write in progress, if any, and makes every later one
    // fail. Idempotent; never waits for the device.
    void Close() override;

    // True from the moment a read or write starts until it ends (for tests
    // that must close the handle under a running transfer).
    bool TransferRunning();

protected:
    // False on a handle opened for writing, on a closed handle, when Close
    // cancelled the read, and when the device is gone.
    bool DoRead(uint8_t* buffer, size_t length, size_t& received) override;
    // False unless the whole report was taken.
    bool DoWrite(const uint8_t* report, size_t length) override;

private:
    OverlappedHidHandle(void* handle, void* event, HidAccess access);
    // One overlapped transfer, from issue to completion: a read into
    // `readInto` when that is given, else a write of `writeFrom`. False when
    // it failed or was cancelled.
    bool Transfer(uint8_t* readInto, const uint8_t* writeFrom, size_t length, size_t& transferred);
    void CloseHandlesLocked();

    const HidAccess m_access;
    std::mutex m_operation;  // one transfer at a time: they share the event
    std::mutex m_lock;       // guards everything below
    void* m_handle;
    void* m_event;  // manual-reset, unnamed: completion of the running transfer
    bool m_closed = false;
    bool m_running = false;
};

}  // namespace platform::windows
