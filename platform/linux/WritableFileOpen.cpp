#include "platform/linux/WritableFileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/Text.h"
#include "platform/WritableFile.h"

namespace platform {

namespace {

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

OpenedFileFacts FactsOf(const struct stat& file, const struct stat& folder) {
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
std::wstring OpenErrorText(int error) {
    if (error == ELOOP) return RefusalOfOpenedFile(OpenedFileFacts{.symbolicLink = true});
    if (error == ENXIO) return RefusalOfOpenedFile(OpenedFileFacts{.regularFile = false});
    return SystemErrorText(error);
}

}  // namespace

int OpenWritableFile(const std::string& path, WriteStart start, std::wstring& reason) {
    reason.clear();
    const std::filesystem::path name(path);
    const std::string leaf = name.filename().string();
    if (leaf.empty() || leaf == "." || leaf == "..") {
        reason = SystemErrorText(EISDIR);
        return -1;
    }
    const std::string folderName = name.has_parent_path() ? name.parent_path().string() : std::string(".");

    // The folder is held open, so the file opened and the folder whose owner
    // is compared are one pair even while names change.
    const Descriptor folder(::open(folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat folderStat {};
    if (folder.Get() < 0 || ::fstat(folder.Get(), &folderStat) != 0) {
        reason = SystemErrorText(errno);
        return -1;
    }

    struct stat before {};
    if (::fstatat(folder.Get(), leaf.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0) {
        reason = RefusalOfOpenedFile(FactsOf(before, folderStat));
        if (!reason.empty()) return -1;
    }

    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (start == WriteStart::AtEnd ? O_APPEND : 0);
    int fd = -1;
    do {
        fd = ::openat(folder.Get(), leaf.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = OpenErrorText(errno);
        return -1;
    }
    Descriptor file(fd);

    struct stat opened {};
    if (::fstat(file.Get(), &opened) != 0) {
        reason = SystemErrorText(errno);
        return -1;
    }
    reason = RefusalOfOpenedFile(FactsOf(opened, folderStat));
    if (!reason.empty()) return -1;

    if (start == WriteStart::FromStart && ::ftruncate(file.Get(), 0) != 0) {
        reason = SystemErrorText(errno);
        return -1;
    }
    return file.Release();
}

std::FILE* OpenWritableFileFromStart(const std::filesystem::path& fileName, std::wstring* reason) {
    std::wstring why;
    const int fd = OpenWritableFile(fileName.string(), WriteStart::FromStart, why);
    if (fd < 0) {
        if (reason != nullptr) *reason = why;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        if (reason != nullptr) *reason = SystemErrorText(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace platform
