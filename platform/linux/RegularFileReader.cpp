#include "platform/RegularFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemErrorText.h"

namespace platform {

struct RegularFileReader::Handle {
    int fd = -1;
    uint64_t size = 0;
    ~Handle() {
        if (fd >= 0) ::close(fd);
    }
};

RegularFileReader::RegularFileReader() = default;
RegularFileReader::~RegularFileReader() = default;

RegularFileReader::OpenResult RegularFileReader::Open(const std::filesystem::path& fileName, std::wstring& reason) {
    m_handle.reset();
    reason.clear();
    auto handle = std::make_unique<Handle>();
    // O_NONBLOCK: a FIFO without a writer opens at once instead of waiting
    // for one; O_NOCTTY: a terminal never becomes the tool's.
    do {
        handle->fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (handle->fd < 0 && errno == EINTR);
    if (handle->fd < 0) {
        reason = SystemErrorText(errno);
        return OpenResult::Failed;
    }
    struct stat opened {};
    if (::fstat(handle->fd, &opened) != 0) {
        reason = SystemErrorText(errno);
        return OpenResult::Failed;
    }
    if (!S_ISREG(opened.st_mode)) return OpenResult::NotRegularFile;
    // A regular file's reads never wait anyway; the flag goes so that a read
    // is an ordinary one.
    const int flags = ::fcntl(handle->fd, F_GETFL);
    if (flags < 0 || ::fcntl(handle->fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reason = SystemErrorText(errno);
        return OpenResult::Failed;
    }
    handle->size = static_cast<uint64_t>(opened.st_size);
    m_handle = std::move(handle);
    return OpenResult::Opened;
}

uint64_t RegularFileReader::Size() const { return m_handle ? m_handle->size : 0; }

bool RegularFileReader::Read(void* buffer, size_t size, size_t& got, std::wstring& reason) {
    got = 0;
    if (!m_handle) {
        reason = SystemErrorText(EBADF);
        return false;
    }
    ssize_t count = -1;
    do {
        count = ::read(m_handle->fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        reason = SystemErrorText(errno);
        return false;
    }
    got = static_cast<size_t>(count);
    return true;
}

}  // namespace platform
