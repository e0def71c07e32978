#include "log/ExclusiveAppendFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/WritableFileOpen.h"

namespace {

void SetReason(std::wstring* reason, std::wstring text) {
    if (reason != nullptr) *reason = std::move(text);
}

}  // namespace

ExclusiveAppendFile::~ExclusiveAppendFile() { CloseAll(); }

bool ExclusiveAppendFile::Open(const std::filesystem::path& name, std::wstring* reason) {
    CloseAll();
    std::wstring why;
    const int fd = platform::OpenWritableFile(name.native(), platform::WriteStart::AtEnd, why);
    if (fd < 0) {
        SetReason(reason, why);
        return false;
    }
    // The lock is advisory: it keeps two instances of the tool (or a log
    // collector that honours flock) from interleaving their lines.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        SetReason(reason, error == EWOULDBLOCK ? L"another program holds it open" : platform::SystemErrorText(error));
        ::close(fd);
        return false;
    }
    struct stat opened {};
    const int spare = ::fstat(fd, &opened) == 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (spare < 0) {
        SetReason(reason, platform::SystemErrorText(errno));
        ::close(fd);
        return false;
    }
    m_file = fd;
    m_spare = spare;
    m_lengthAtOpen = static_cast<uint64_t>(opened.st_size);
    return true;
}

bool ExclusiveAppendFile::Write(const std::string& bytes, std::wstring* reason) {
    if (m_file == kClosed) {
        SetReason(reason, platform::SystemErrorText(EBADF));
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(static_cast<int>(m_file), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetReason(reason, platform::SystemErrorText(errno));
            return false;
        }
        if (n == 0) {
            SetReason(reason, platform::SystemErrorText(EIO));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ExclusiveAppendFile::Close(std::wstring* reason) {
    if (m_file == kClosed) return m_spare == kClosed;  // a failed close stays failed
    // On Linux the descriptor is gone whatever close returns; an error (EIO,
    // ENOSPC or EDQUOT from a network file system flushing its cache, even
    // EINTR) means the bytes may not have reached the file.
    const int result = ::close(static_cast<int>(m_file));
    const int error = errno;
    m_file = kClosed;
    if (result != 0) {
        SetReason(reason, platform::SystemErrorText(error));
        return false;  // the spare descriptor stays for CutBack
    }
    CloseAll();
    return true;
}

bool ExclusiveAppendFile::CutBack() {
    const int fd = m_file != kClosed ? static_cast<int>(m_file) : static_cast<int>(m_spare);
    bool cut = false;
    if (fd >= 0) {
        int result = -1;
        do {
            result = ::ftruncate(fd, static_cast<off_t>(m_lengthAtOpen));
        } while (result != 0 && errno == EINTR);
        cut = result == 0;
    }
    CloseAll();
    return cut;
}

void ExclusiveAppendFile::CloseAll() {
    if (m_file != kClosed) ::close(static_cast<int>(m_file));
    if (m_spare != kClosed) ::close(static_cast<int>(m_spare));
    m_file = kClosed;
    m_spare = kClosed;
}
