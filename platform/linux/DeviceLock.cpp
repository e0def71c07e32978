// DeviceLock on Linux: flock(2) on a per-box file in a folder that only the
// user can write. flock locks belong to the open file description, so two
// open() calls conflict even in one process, and the kernel releases the lock
// when the descriptor (or the process) goes.
//
// Every step refuses what another user could have planted: the folder must
// be the user's and closed to others, and the file is opened without
// following a link and without blocking (a FIFO), then must be a regular file
// of the user.
#include "platform/DeviceLock.h"
#include "platform/DeviceLockKey.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/Text.h"
#include "platform/linux/DeviceLock.h"

namespace platform {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kLockFileMode = 0600;
constexpr const char* kCacheFolder = "/.cache";
constexpr const char* kPrivateLockFolder = "/.cache/zemk-r4b-update";

std::string SystemText(int error) {
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

int OpenDirectory(const std::string& name, bool followLink) {
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Empty when the open folder `fd` is the effective user's and closed to
// everyone else; otherwise why not.
std::string WhyNotPrivate(int fd, const std::string& name) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return name + ": " + SystemText(errno);
    if (!S_ISDIR(info.st_mode)) return name + " is not a directory";
    if (info.st_uid != ::geteuid()) return name + " belongs to another user";
    if ((info.st_mode & 077) != 0) return name + " is open to other users";
    return {};
}

}  // namespace

std::string DeviceLockBaseName(const std::wstring& boxKey) {
    return "zemk-r4b-update-" + DeviceLockNameStem(boxKey) + ".lock";
}

LockFolder OpenLockFolder(const char* runtimeDir, const std::string& home) {
    LockFolder folder;
    std::string runtimeProblem;
    if (runtimeDir != nullptr && runtimeDir[0] == '/') {
        // The runtime folder itself may be reached through a link: what
        // counts is the folder the descriptor holds.
        const int fd = OpenDirectory(runtimeDir, true);
        if (fd >= 0) {
            runtimeProblem = WhyNotPrivate(fd, runtimeDir);
            if (runtimeProblem.empty()) {
                folder.fd = fd;
                folder.name = runtimeDir;
                return folder;
            }
            ::close(fd);
        } else {
            runtimeProblem = std::string(runtimeDir) + ": " + SystemText(errno);
        }
    }
    if (home.empty() || home[0] != '/') {
        folder.reason = "no private folder for the lock file: the account has no home folder";
        if (!runtimeProblem.empty()) folder.reason += " and " + runtimeProblem;
        return folder;
    }
    // Created private; an existing folder must already be private.
    (void)::mkdir((home + kCacheFolder).c_str(), kPrivateFolderMode);
    const std::string name = home + kPrivateLockFolder;
    if (::mkdir(name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        folder.reason = "cannot create the lock folder " + name + ": " + SystemText(errno);
        return folder;
    }
    const int fd = OpenDirectory(name, false);
    if (fd < 0) {
        folder.reason = "cannot open the lock folder " + name + ": " + SystemText(errno);
        return folder;
    }
    folder.reason = WhyNotPrivate(fd, name);
    if (!folder.reason.empty()) {
        ::close(fd);
        return folder;
    }
    folder.fd = fd;
    folder.name = name;
    return folder;
}

LockFolder OpenLockFolder() {
    std::string home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        home = found->pw_dir;
    }
    return OpenLockFolder(std::getenv("XDG_RUNTIME_DIR"), home);
}

namespace {

void Fail(std::wstring* reason, DeviceLockError* error, DeviceLockError kind, const std::wstring& text) {
    if (reason != nullptr) *reason = text;
    if (error != nullptr) *error = kind;
}

}  // namespace

struct DeviceLock::State {
    int fd = -1;                // the locked file; -1 = none
    std::wstring simulatedKey;  // the held key of a simulated box; empty = none
};

DeviceLock::DeviceLock() : m_state(std::make_unique<State>()) {}

DeviceLock::~DeviceLock() { Release(); }

bool DeviceLock::IsHeld() const { return m_state->fd >= 0 || !m_state->simulatedKey.empty(); }

bool DeviceLock::Acquire(const std::wstring& boxKey, std::wstring* reason, DeviceLockError* error) {
    Release();
    if (error != nullptr) *error = DeviceLockError::None;
    const std::wstring busy = Format(L"Another instance is updating %s; its lock is held", boxKey);

    if (IsSimulatedBoxKey(boxKey)) {
        if (!TakeSimulatedBoxLock(boxKey)) {
            Fail(reason, error, DeviceLockError::HeldByAnother, busy + L".");
            return false;
        }
        m_state->simulatedKey = boxKey;
        return true;
    }

    const LockFolder folder = OpenLockFolder();
    if (folder.fd < 0) {
        Fail(reason, error, DeviceLockError::Unusable, FromUtf8(folder.reason));
        return false;
    }
    const std::string baseName = DeviceLockBaseName(boxKey);
    const std::wstring fileName = FromUtf8(folder.name + "/" + baseName);
    int fd;
    do {
        fd = ::openat(folder.fd, baseName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                      kLockFileMode);
    } while (fd < 0 && errno == EINTR);
    const int openError = errno;
    ::close(folder.fd);
    if (fd < 0) {
        Fail(reason, error, DeviceLockError::Unusable,
             Format(L"Cannot open the lock file %s: %s", fileName, FromUtf8(SystemText(openError))));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        Fail(reason, error, DeviceLockError::Unusable,
             Format(L"The lock file %s is not a regular file of this user", fileName));
        return false;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int lockError = errno;
        ::close(fd);
        if (lockError == EWOULDBLOCK) {
            Fail(reason, error, DeviceLockError::HeldByAnother, Format(L"%s (%s).", busy, fileName));
        } else {
            Fail(reason, error, DeviceLockError::Unusable,
                 Format(L"Cannot lock the file %s: %s", fileName, FromUtf8(SystemText(lockError))));
        }
        return false;
    }
    m_state->fd = fd;
    return true;
}

void DeviceLock::Release() {
    if (m_state->fd >= 0) {
        ::close(m_state->fd);  // closing the only descriptor drops the flock
        m_state->fd = -1;
    }
    if (!m_state->simulatedKey.empty()) {
        ReleaseSimulatedBoxLock(m_state->simulatedKey);
        m_state->simulatedKey.clear();
    }
}

}  // namespace platform
