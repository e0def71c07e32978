// WritableFolder on Linux: the folder's descriptor (O_PATH), the files opened
// with openat(2) and replaced with renameat(2) relative to it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/WritableFile.h"
#include "platform/linux/WritableFileFacts.h"
#include "platform/linux/WritableFileOpen.h"

namespace platform {

namespace {

// m_handle holds the int descriptor from OpenWritableFolder; this narrows it back for the system
// calls.
int FolderOf(intptr_t handle) { return static_cast<int>(handle); }

// A name for the temporary file of `name` that is not likely to be taken.
std::string TemporaryName(const std::string& name) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    // Two draws, each an unsigned int, fill the high and low halves of the 64-bit value.
    const uint64_t value = (static_cast<uint64_t>(random()) << 32) | random();
    std::string suffix(16, '0');
    // Each hex digit comes from one nibble, lowest first, so the 16 digits cover all 64 bits. For
    // "data.json" the result has the form ".data.json.<16 hex digits>.tmp".
    for (size_t i = 0; i < suffix.size(); ++i) suffix[i] = kHex[(value >> (4 * i)) & 0xF];
    return "." + name + "." + suffix + ".tmp";
}

// Creates a new file under a temporary name in `folder`, never one that is
// there already. -1 with `reason` when none could be made.
int CreateTemporary(int folder, const std::string& name, std::string& temporary, std::wstring& reason) {
    constexpr int kAttempts = 16;
    int error = EEXIST;
    // Only EEXIST, a name already taken, leads to a fresh name; any other error stops at once.
    // After 16 taken names, the reason is EEXIST's text.
    for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
        temporary = TemporaryName(name);
        int fd = -1;
        do {
            // O_EXCL makes creation fail instead of opening a file or following a link already at
            // that name.
            fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                          0644);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return fd;
        error = errno;
    }
    reason = SystemErrorText(error);
    return -1;
}

bool WriteAll(int fd, std::string_view bytes, std::wstring& reason) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 for a nonzero length would loop forever, so it is reported as
        // EIO.
        if (n <= 0) {
            reason = SystemErrorText(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Callers may pass a null reason when they want no text.
void SetReason(std::wstring* reason, const std::wstring& text) {
    if (reason != nullptr) *reason = text;
}

}  // namespace

std::unique_ptr<WritableFolder> WritableFolder::Open(const std::filesystem::path& folder, std::wstring* reason) {
    std::wstring why;
    // The descriptor belongs to the new WritableFolder and is closed by its destructor.
    const int fd = OpenWritableFolder(folder.string(), why);
    if (fd < 0) {
        SetReason(reason, why);
        return nullptr;
    }
    return std::unique_ptr<WritableFolder>(new WritableFolder(fd, folder));
}

WritableFolder::~WritableFolder() { ::close(FolderOf(m_handle)); }

std::FILE* WritableFolder::OpenFromStart(const std::filesystem::path& name, std::wstring* reason) const {
    std::wstring why;
    const int fd = OpenWritableFileIn(FolderOf(m_handle), name.string(), WriteStart::FromStart, why);
    if (fd < 0) {
        SetReason(reason, why);
        return nullptr;
    }
    // On success the FILE owns fd and fclose closes it; on failure fd is closed here, so it is
    // never closed twice.
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        SetReason(reason, SystemErrorText(errno));
        ::close(fd);
    }
    return file;
}

bool WritableFolder::ReplaceWhole(const std::filesystem::path& name, std::string_view bytes,
                                  std::wstring* reason) const {
    const int folder = FolderOf(m_handle);
    const std::string leaf = name.string();
    // The same one-name rule and the same choice of error as in OpenWritableFileIn.
    if (!IsOneName(leaf)) {
        SetReason(reason, SystemErrorText(leaf.find('/') != std::string::npos ? EINVAL : EISDIR));
        return false;
    }
    struct stat folderStat {};
    if (::fstat(folder, &folderStat) != 0) {
        SetReason(reason, SystemErrorText(errno));
        return false;
    }
    // The file that will be replaced: only one the tool may write itself.
    struct stat before {};
    // A missing name (ENOENT) is allowed because the rename will create it; any other stat error
    // stops here.
    const bool existed = ::fstatat(folder, leaf.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed) {
        const std::wstring refusal = RefusalOfOpenedFile(FactsOf(before, folderStat));
        if (!refusal.empty()) {
            SetReason(reason, refusal);
            return false;
        }
    } else if (errno != ENOENT) {
        SetReason(reason, SystemErrorText(errno));
        return false;
    }

    std::wstring why;
    std::string temporary;
    // The temporary file sits in the same folder, so renameat stays within one file system and
    // swaps the name in one step.
    Descriptor file(CreateTemporary(folder, leaf, temporary, why));
    if (file.Get() < 0) {
        SetReason(reason, why);
        return false;
    }
    bool done = WriteAll(file.Get(), bytes, why);
    // The new file takes the old file's permission bits, so 0600 stays 0600 instead of the 0644 it
    // was created with. A new name keeps 0644 less the umask.
    if (done && existed && ::fchmod(file.Get(), before.st_mode & 0777) != 0) {
        why = SystemErrorText(errno);
        done = false;
    }
    // On the disk before it takes the name: a crash leaves the old file or the new one.
    if (done && ::fsync(file.Get()) != 0) {
        why = SystemErrorText(errno);
        done = false;
    }
    // close always runs, but its error counts only if nothing failed before, so the first
    // failure's reason is kept.
    if (::close(file.Release()) != 0 && done) {
        why = SystemErrorText(errno);
        done = false;
    }
    if (done && ::renameat(folder, temporary.c_str(), folder, leaf.c_str()) != 0) {
        why = SystemErrorText(errno);
        done = false;
    }
    // On any failure the temporary file is removed. Because renameat did not succeed, the old file
    // at the name is left as it was.
    if (!done) {
        ::unlinkat(folder, temporary.c_str(), 0);
        SetReason(reason, why);
    }
    return done;
}

}  // namespace platform
