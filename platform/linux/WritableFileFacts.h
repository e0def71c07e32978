// What the Linux opens of written files share: a descriptor that closes
// itself, the rule's facts from stat(2), and the words for a failed open.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/SystemErrorText.h"
#include "platform/WritableFile.h"

namespace platform {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

inline OpenedFileFacts FactsOf(const struct stat& file, const struct stat& folder) {
    OpenedFileFacts facts;
    facts.symbolicLink = S_ISLNK(file.st_mode);
    facts.regularFile = S_ISREG(file.st_mode);
    facts.linkCount = file.st_nlink;
    facts.ownedByUser = file.st_uid == ::geteuid();
    facts.ownedByFolderOwner = file.st_uid == folder.st_uid;
    return facts;
}

// What a failed open means here: with O_NOFOLLOW a link at the name gives
// ELOOP; with O_NONBLOCK a FIFO without reader (or a device without its
// hardware) gives ENXIO instead of a wait.
inline std::wstring OpenErrorText(int error) {
    if (error == ELOOP) return RefusalOfOpenedFile(OpenedFileFacts{.symbolicLink = true});
    if (error == ENXIO) return RefusalOfOpenedFile(OpenedFileFacts{.regularFile = false});
    return SystemErrorText(error);
}

// A name of a file inside a folder: not empty, not "." or "..", no '/'.
inline bool IsOneName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace platform
