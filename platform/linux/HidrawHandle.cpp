#include "platform/linux/HidrawHandle.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Text.h"

namespace platform::hidraw {

std::shared_ptr<HidrawHandle> HidrawHandle::Create(int fd, HidAccess access, bool inputNumbered, std::wstring* reason) {
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        const int error = errno;
        ::close(fd);
        if (reason != nullptr) reason->assign(FromUtf8("eventfd: " + std::generic_category().message(error)));
        return nullptr;
    }
    if (access == HidAccess::Read) {
        // The wait is in poll; the read itself must never block, or Close
        // could not end it.
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    return std::shared_ptr<HidrawHandle>(new HidrawHandle(fd, wakeFd, access, inputNumbered));
}

HidrawHandle::HidrawHandle(int fd, int wakeFd, HidAccess access, bool inputNumbered)
    : m_access(access), m_inputNumbered(inputNumbered), m_fd(fd), m_wakeFd(wakeFd) {}

HidrawHandle::~HidrawHandle() {
    std::lock_guard<std::mutex> guard(m_lock);
    CloseDescriptorsLocked();
}

void HidrawHandle::CloseDescriptorsLocked() {
    if (m_fd >= 0) ::close(m_fd);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
    m_fd = -1;
    m_wakeFd = -1;
}

void HidrawHandle::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) return;
    m_closed = true;
    if (m_running > 0) {
        // Wake the running read; it closes the descriptors as it ends.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    } else {
        CloseDescriptorsLocked();
    }
}

bool HidrawHandle::Begin(int& fd, int& wakeFd) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) return false;
    ++m_running;
    fd = m_fd;
    wakeFd = m_wakeFd;
    return true;
}

void HidrawHandle::End() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (--m_running == 0 && m_closed) CloseDescriptorsLocked();
}

bool HidrawHandle::DoRead(uint8_t* buffer, size_t length, size_t& received) {
    if (m_access != HidAccess::Read || buffer == nullptr) return false;
    // hidraw drops the ID byte of unnumbered reports: read the body behind
    // byte 0 and put the ID 0 there, so byte 0 is always the report ID.
    const size_t offset = m_inputNumbered ? 0 : 1;
    if (length <= offset) return false;
    int fd = -1;
    int wakeFd = -1;
    if (!Begin(fd, wakeFd)) return false;
    bool ok = false;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;                                     // Close
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;  // the device is gone
        if ((fds[0].revents & POLLIN) == 0) continue;
        const ssize_t got = ::read(fd, buffer + offset, length - offset);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;  // another reader took the report
            break;                                            // EIO, ENODEV: the device is gone
        }
        if (got == 0) break;  // end of file: nobody will send again
        if (offset == 1) buffer[0] = 0;
        // hidraw hands over what the box sent, also a report shorter than
        // its length; the count says so, the bytes behind it are not the box's.
        received = static_cast<size_t>(got) + offset;
        ok = true;
        break;
    }
    End();
    return ok;
}

bool HidrawHandle::DoWrite(const uint8_t* report, size_t length) {
    if (m_access != HidAccess::Write || report == nullptr || length == 0) return false;
    int fd = -1;
    int wakeFd = -1;
    if (!Begin(fd, wakeFd)) return false;
    ssize_t written;
    do {
        written = ::write(fd, report, length);
    } while (written < 0 && errno == EINTR);
    End();
    return written >= 0 && static_cast<size_t>(written) == length;
}

}  // namespace platform::hidraw
