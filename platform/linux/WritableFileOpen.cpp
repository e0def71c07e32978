/*
 * Opens a file for writing only after it passes RefusalOfOpenedFile twice: once by name before the
 * open, and again on the opened descriptor. OpenWritableFile splits a path and opens the parent
 * folder with OpenWritableFolder. It hands that descriptor and the last name to
 * OpenWritableFileIn, and the folder descriptor closes when the call returns. Each open retries on
 * EINTR, and each failure returns -1 with a reason.
 */
#include "platform/linux/WritableFileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/Text.h"
#include "platform/WritableFile.h"
#include "platform/linux/WritableFileFacts.h"

namespace platform {

int OpenWritableFolder(const std::string& path, std::wstring& reason) {
    reason.clear();
    int fd = -1;
    do {
        // An empty parent, as for a bare "log.txt", means the current directory. O_PATH gives a
        // descriptor that serves only as the anchor for the *at calls and fstat.
        fd = ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) reason = SystemErrorText(errno);
    return fd;
}

int OpenWritableFileIn(int folder, const std::string& name, WriteStart start, std::wstring& reason) {
    reason.clear();
    if (!IsOneName(name)) {
        // A name with '/' gets EINVAL's text; an empty name, "." or ".." gets EISDIR's.
        reason = SystemErrorText(name.find('/') != std::string::npos ? EINVAL : EISDIR);
        return -1;
    }
    // The folder stays open, so the file opened and the folder whose owner
    // is compared are one pair even while names change.
    struct stat folderStat {};
    if (::fstat(folder, &folderStat) != 0) {
        reason = SystemErrorText(errno);
        return -1;
    }

    struct stat before {};
    // A failed fstatat, for example a missing file, is not an error here: O_CREAT makes the file
    // below. AT_SYMLINK_NOFOLLOW lets a link at the name be judged as a link.
    if (::fstatat(folder, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0) {
        reason = RefusalOfOpenedFile(FactsOf(before, folderStat));
        if (!reason.empty()) return -1;
    }

    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (start == WriteStart::AtEnd ? O_APPEND : 0);
    int fd = -1;
    do {
        fd = ::openat(folder, name.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = OpenErrorText(errno);
        return -1;
    }
    // From here every early return closes the descriptor; only Release hands it to the caller.
    Descriptor file(fd);

    struct stat opened {};
    if (::fstat(file.Get(), &opened) != 0) {
        reason = SystemErrorText(errno);
        return -1;
    }
    // This is checked again because the name may have been replaced between the fstatat and the
    // openat.
    reason = RefusalOfOpenedFile(FactsOf(opened, folderStat));
    if (!reason.empty()) return -1;

    // Emptying comes only after both checks, so a refused file keeps what it held.
    if (start == WriteStart::FromStart && ::ftruncate(file.Get(), 0) != 0) {
        reason = SystemErrorText(errno);
        return -1;
    }
    return file.Release();
}

int OpenWritableFile(const std::string& path, WriteStart start, std::wstring& reason) {
    const std::filesystem::path name(path);
    // For "out.bin" parent_path is empty, so the current directory is used.
    const Descriptor folder(OpenWritableFolder(name.parent_path().string(), reason));
    if (folder.Get() < 0) return -1;
    return OpenWritableFileIn(folder.Get(), name.filename().string(), start, reason);
}

}  // namespace platform
