/*
 * Drives one kernel HID device over a uhid control file. OpenControl or AdoptControl supplies the
 * control descriptor plus an eventfd; Create and Destroy write UHID_CREATE2 and UHID_DESTROY,
 * Input sends input reports, and Read waits on both descriptors and turns the next kernel message
 * into a UhidEvent. m_lock guards the descriptors and m_exists, and every call of WriteEvent runs
 * under it, so messages from writer threads and the reading thread never interleave. Read drops
 * the lock while it blocks, and Wake ends that wait through the eventfd. CloseControl, also run by
 * the destructor, closes both descriptors and clears m_exists.
 */
#include "sim/linux/UhidDevice.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace sim::uhid {

namespace {

// Reads errno, so it has to be called right after the failing call, before anything else can
// change errno.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void CopyField(uint8_t* field, size_t fieldSize, const std::string& text) {
    // The kernel reads these as zero-terminated strings.
    std::memset(field, 0, fieldSize);
    // At most fieldSize - 1 bytes are copied, so the last byte stays zero; a 200-byte name in the
    // 128-byte name field keeps its first 127 bytes.
    std::memcpy(field, text.data(), std::min(text.size(), fieldSize - 1));
}

}  // namespace

UhidDevice::~UhidDevice() { CloseControl(); }

bool UhidDevice::OpenControl(std::string* reason, const char* controlPath) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A second call while the file is open succeeds without reopening, so the eventfd is kept as
    // well.
    if (m_fd >= 0) return true;
    m_fd = ::open(controlPath, O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        if (reason) *reason = ErrnoText(controlPath);
        return false;
    }
    // Non-blocking, so neither a Wake write nor the drain in Read can block; the counter starts at
    // zero.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        if (reason) *reason = ErrnoText("eventfd");
        ::close(m_fd);
        // Resetting m_fd lets a later OpenControl try again instead of taking the early return
        // above.
        m_fd = -1;
        return false;
    }
    return true;
}

bool UhidDevice::AdoptControl(int fd, std::string* reason) {
    std::lock_guard<std::mutex> lock(m_lock);
    // m_fd is set only after the eventfd exists, so on either refusal `fd` is not taken over.
    if (m_fd >= 0) {
        if (reason) *reason = "a control file is open already";
        return false;
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        if (reason) *reason = ErrnoText("eventfd");
        return false;
    }
    m_fd = fd;
    return true;
}

void UhidDevice::CloseControl() {
    std::lock_guard<std::mutex> lock(m_lock);
    // Closing the control file destroys a device that still exists.
    if (m_fd >= 0) ::close(m_fd);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
    m_fd = -1;
    m_wakeFd = -1;
    // The device goes away with the control file, so a Create on a reopened file must not be
    // refused as existing.
    m_exists = false;
}

// Every caller holds m_lock. EINTR is retried, and any other error, including the kernel refusing
// the event, gives false; `reason` may be null.
bool UhidDevice::WriteEvent(const void* event, size_t length, std::string* reason) {
    if (m_fd < 0) {
        if (reason) *reason = "/dev/uhid is not open";
        return false;
    }
    ssize_t written;
    do {
        written = ::write(m_fd, event, length);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        if (reason) *reason = ErrnoText("write /dev/uhid");
        return false;
    }
    return true;
}

bool UhidDevice::Create(const UhidIdentity& identity, std::string* reason) {
    // uhid_event carries the whole report descriptor buffer, so it is allocated rather than placed
    // on the stack.
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof(uhid_event));
    event->type = UHID_CREATE2;
    uhid_create2_req& req = event->u.create2;
    // Checked before any copy, so the memcpy into rd_data stays in bounds and the __u16 cast
    // cannot cut the size.
    if (identity.reportDescriptor.empty() || identity.reportDescriptor.size() > sizeof(req.rd_data)) {
        if (reason) *reason = "report descriptor empty or too long";
        return false;
    }
    CopyField(req.name, sizeof(req.name), identity.name);
    CopyField(req.phys, sizeof(req.phys), identity.phys);
    CopyField(req.uniq, sizeof(req.uniq), identity.uniq);
    req.rd_size = static_cast<__u16>(identity.reportDescriptor.size());
    req.bus = identity.bus;
    req.vendor = identity.vendor;
    req.product = identity.product;
    req.version = identity.version;
    req.country = 0;
    std::memcpy(req.rd_data, identity.reportDescriptor.data(), identity.reportDescriptor.size());

    // Only the existence check and the write are under the lock, so two concurrent Create calls
    // cannot both pass the check.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_exists) {
        if (reason) *reason = "device exists already";
        return false;
    }
    if (!WriteEvent(event.get(), sizeof(uhid_event), reason)) return false;
    // Set as soon as the write succeeds; the kernel's UHID_START arrives later, through Read.
    m_exists = true;
    return true;
}

bool UhidDevice::Destroy(std::string* reason) {
    uhid_event event;
    std::memset(&event, 0, sizeof(event));
    event.type = UHID_DESTROY;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_exists) {
        if (reason) *reason = "no device";
        return false;
    }
    if (!WriteEvent(&event, sizeof(event), reason)) return false;
    m_exists = false;
    return true;
}

bool UhidDevice::Input(const uint8_t* data, size_t length) {
    uhid_event event;
    // An oversized report is refused before the copy; Input reports no reason.
    if (length > sizeof(event.u.input2.data)) return false;
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<__u16>(length);
    std::memcpy(event.u.input2.data, data, length);
    // Only the used part of the event goes to the kernel (it pads with zeros).
    const size_t used = offsetof(uhid_event, u) + offsetof(uhid_input2_req, data) + length;
    std::lock_guard<std::mutex> lock(m_lock);
    // With no device, nothing is written and the report is lost.
    if (!m_exists) return false;
    return WriteEvent(&event, used, nullptr);
}

bool UhidDevice::Exists() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_exists;
}

void UhidDevice::Wake() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_wakeFd < 0) return;
    const uint64_t one = 1;
    // Adds 1 to the counter. Several Wakes before a Read add up and are drained by one read, so
    // together they end only one wait. A failed write is ignored.
    [[maybe_unused]] ssize_t ignored = ::write(m_wakeFd, &one, sizeof(one));
}

UhidEvent UhidDevice::Read(int timeoutMs) {
    UhidEvent result;
    int fd, wakeFd;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        fd = m_fd;
        wakeFd = m_wakeFd;
    }
    if (fd < 0) {
        result.kind = UhidEvent::Kind::Failed;
        return result;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int ready;
    do {
        // -1 waits without limit; a return of 0 leaves the default kind, Timeout.
        ready = ::poll(fds, 2, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        result.kind = UhidEvent::Kind::Failed;
        return result;
    }
    // The wake is checked first: when both are ready, the kernel message stays queued for the next
    // Read.
    if (fds[1].revents & POLLIN) {
        uint64_t count;
        [[maybe_unused]] ssize_t ignored = ::read(wakeFd, &count, sizeof(count));
        return result;  // Timeout
    }
    if (!(fds[0].revents & POLLIN)) {
        // A control file that is not readable but shows an error or hangup gives Failed; otherwise
        // this was a timeout.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) result.kind = UhidEvent::Kind::Failed;
        return result;
    }
    auto event = std::make_unique<uhid_event>();
    ssize_t got;
    do {
        got = ::read(fd, event.get(), sizeof(uhid_event));
    } while (got < 0 && errno == EINTR);
    if (got < static_cast<ssize_t>(sizeof(event->type))) {
        // A read too short to hold the type field is Failed, except EAGAIN, which counts as a
        // timeout.
        result.kind = got < 0 && errno == EAGAIN ? UhidEvent::Kind::Timeout : UhidEvent::Kind::Failed;
        return result;
    }
    switch (event->type) {
        case UHID_START:
            result.kind = UhidEvent::Kind::Start;
            break;
        case UHID_STOP:
            result.kind = UhidEvent::Kind::Stop;
            break;
        case UHID_OPEN:
            result.kind = UhidEvent::Kind::Open;
            break;
        case UHID_CLOSE:
            result.kind = UhidEvent::Kind::Close;
            break;
        case UHID_OUTPUT: {
            result.kind = UhidEvent::Kind::Output;
            const uhid_output_req& out = event->u.output;
            // The size is clamped to the data buffer, so a bad size field cannot read past it.
            const size_t size = std::min<size_t>(out.size, sizeof(out.data));
            result.reportType = out.rtype;
            result.data.assign(out.data, out.data + size);
            break;
        }
        case UHID_GET_REPORT: {
            result.kind = UhidEvent::Kind::GetReport;
            const uint32_t id = event->u.get_report.id;
            // The id is saved before the event is zeroed and reused as the reply.
            std::memset(event.get(), 0, sizeof(uhid_event));
            event->type = UHID_GET_REPORT_REPLY;
            event->u.get_report_reply.id = id;
            event->u.get_report_reply.err = EIO;
            // The lock is taken only for the reply write, keeping it whole against the other
            // writers.
            std::lock_guard<std::mutex> lock(m_lock);
            WriteEvent(event.get(), sizeof(uhid_event), nullptr);
            break;
        }
        case UHID_SET_REPORT: {
            result.kind = UhidEvent::Kind::SetReport;
            const uint32_t id = event->u.set_report.id;
            std::memset(event.get(), 0, sizeof(uhid_event));
            event->type = UHID_SET_REPORT_REPLY;
            event->u.set_report_reply.id = id;
            event->u.set_report_reply.err = EIO;
            std::lock_guard<std::mutex> lock(m_lock);
            WriteEvent(event.get(), sizeof(uhid_event), nullptr);
            break;
        }
        default:
            result.kind = UhidEvent::Kind::Other;
            break;
    }
    return result;
}

}  // namespace sim::uhid
