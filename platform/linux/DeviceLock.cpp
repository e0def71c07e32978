// DeviceLock on Linux: flock(2) on a per-box file. flock locks belong to the
// open file description, so two open() calls conflict even in one process,
// and the kernel releases the lock when the descriptor (or the process) goes.
#include "platform/DeviceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/Text.h"
#include "platform/linux/DeviceLock.h"

namespace platform {

namespace {

constexpr size_t kReadablePartMax = 48;  // characters of the locator kept in the file name
constexpr std::wstring_view kSimulatedPrefix = L"sim:";

std::wstring SystemReason(int error) {
    char buffer[256];
    return FromUtf8(strerror_r(error, buffer, sizeof buffer));
}

// FNV-1a, 64 bits: stable across builds and runs, unlike std::hash, so two
// versions of the tool agree on the file of a box.
uint64_t Fnv1a64(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string LockDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return (runtime != nullptr && runtime[0] != '\0') ? std::string(runtime) : std::string("/tmp");
}

}  // namespace

// The file name a box's lock lives in: readable for whoever looks into the
// folder, unique through the hash of the whole locator.
std::string DeviceLockFileName(const std::wstring& devicePath) {
    const std::string utf8 = ToUtf8(devicePath);
    std::string readable;
    for (char c : utf8) {
        if (readable.size() == kReadablePartMax) break;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-';
        readable += plain ? c : '_';
    }
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(utf8)));
    return LockDirectory() + "/zemk-r4b-update-" + readable + "-" + hash + ".lock";
}

namespace {

// Locks of simulated boxes: a box of the simulated bus lives in one process.
std::mutex g_simulatedLock;
std::set<std::wstring> g_simulatedHeld;

}  // namespace

struct DeviceLock::State {
    int fd = -1;                 // the locked file; -1 = none
    std::wstring simulatedPath;  // the held locator of a simulated box; empty = none
};

DeviceLock::DeviceLock() : m_state(std::make_unique<State>()) {}

DeviceLock::~DeviceLock() { Release(); }

bool DeviceLock::IsHeld() const { return m_state->fd >= 0 || !m_state->simulatedPath.empty(); }

bool DeviceLock::Acquire(const std::wstring& devicePath, std::wstring* reason) {
    Release();
    const std::wstring busy = Format(L"Another instance is updating %s; its lock is held", devicePath);

    if (devicePath.starts_with(kSimulatedPrefix)) {
        std::lock_guard<std::mutex> guard(g_simulatedLock);
        if (!g_simulatedHeld.insert(devicePath).second) {
            if (reason != nullptr) *reason = busy + L".";
            return false;
        }
        m_state->simulatedPath = devicePath;
        return true;
    }

    const std::string fileName = DeviceLockFileName(devicePath);
    // O_NOFOLLOW: in the shared /tmp fallback nobody can point the lock at another file.
    int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EACCES) {
        // A file another user created in /tmp: reading is enough for flock.
        fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        const int error = errno;
        if (reason != nullptr) {
            *reason = Format(L"Cannot open the lock file %s: %s", FromUtf8(fileName), SystemReason(error));
        }
        return false;
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (reason != nullptr) {
            *reason = error == EWOULDBLOCK
                          ? Format(L"%s (%s).", busy, FromUtf8(fileName))
                          : Format(L"Cannot lock the file %s: %s", FromUtf8(fileName), SystemReason(error));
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
    if (!m_state->simulatedPath.empty()) {
        std::lock_guard<std::mutex> guard(g_simulatedLock);
        g_simulatedHeld.erase(m_state->simulatedPath);
        m_state->simulatedPath.clear();
    }
}

}  // namespace platform
