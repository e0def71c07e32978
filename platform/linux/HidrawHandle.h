// An open hidraw node: a HidHandle on one file descriptor. Built on any fd
// that delivers one report per read (a hidraw node; a socketpair or FIFO in
// tests), so the tests run the code path the tool runs.
//
// Reads poll the fd together with an eventfd that Close signals, so a read
// that waits for a report ends at once when another thread closes the handle.
// The fd is closed by whichever comes last: Close, or the end of the read or
// write that was running when Close came. So a descriptor number is never
// reused under a running read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Hid.h"

namespace platform::hidraw {

class HidrawHandle final : public HidHandle {
public:
    // Takes ownership of `fd` (closed on failure too). `inputNumbered`: the
    // interface's input reports carry a report ID, so hidraw delivers it in
    // front; otherwise the handle puts the report ID 0 back in front itself.
    // Null when no eventfd could be created; `reason` then says why.
    static std::shared_ptr<HidrawHandle> Create(int fd, HidAccess access, bool inputNumbered, std::wstring* reason);
    ~HidrawHandle() override;
    HidrawHandle(const HidrawHandle&) = delete;
    HidrawHandle& operator=(const HidrawHandle&) = delete;

    void Close() override;

protected:
    // False on a handle opened for writing, on a closed handle, when Close
    // came during the wait, on POLLERR/POLLHUP (device gone), on a read error
    // and at end of file. `received` counts the bytes the node delivered
    // (plus the report ID put back in front).
    bool DoRead(uint8_t* buffer, size_t length, size_t& received) override;
    // Writes the whole buffer, report ID first: hidraw expects the ID byte
    // also for unnumbered reports (it is 0 then and not sent on the wire).
    // False unless all `length` bytes were taken.
    bool DoWrite(const uint8_t* report, size_t length) override;

private:
    HidrawHandle(int fd, int wakeFd, HidAccess access, bool inputNumbered);
    // Marks an operation as running and hands out the descriptors, which stay
    // open until End; false once closed.
    bool Begin(int& fd, int& wakeFd);
    void End();
    void CloseDescriptorsLocked();

    const HidAccess m_access;
    const bool m_inputNumbered;
    std::mutex m_lock;  // guards everything below
    int m_fd;
    int m_wakeFd;
    bool m_closed = false;
    int m_running = 0;  // reads and writes in progress
};

}  // namespace platform::hidraw
