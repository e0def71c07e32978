/*
 * Tests DeviceLock, which holds a box locator so that a second holder, in this process or in
 * another, is refused with a reason naming the locator until the holder releases it or is
 * destroyed. Acquire on a lock already held moves the hold to the new locator. The fixture points
 * XDG_RUNTIME_DIR at a fresh folder, so DeviceLockFileName builds its names there; the name has a
 * sanitised readable part of at most 48 characters and 16 hex digits of hash. "hid" locators lock
 * through that file, across processes; "sim" locators lock within the process only.
 */
#include "platform/DeviceLock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/DeviceLock.h"

namespace platform {
namespace {

using ::testing::HasSubstr;

// Points XDG_RUNTIME_DIR at a fresh folder for the test's lifetime.
class DeviceLockTest : public ::testing::Test {
protected:
    // The old value is saved before setenv overwrites it; mkdtemp replaces the X's in `pattern` in
    // place, so `pattern` then names the created folder.
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_oldRuntimeDir = old;
        char pattern[] = "/tmp/zemk-lock-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    }
    // Restoring or unsetting leaves the environment as it was for later tests; the shell removes
    // the folder along with any lock files left in it.
    void TearDown() override {
        if (m_oldRuntimeDir) {
            setenv("XDG_RUNTIME_DIR", m_oldRuntimeDir->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    std::string m_dir;
    // Empty means the variable was unset, which TearDown must tell apart from a variable set to an
    // empty string.
    std::optional<std::string> m_oldRuntimeDir;
};

// Box locators of both buses: the real one locks through a file, the
// simulated one within the process.
class DeviceLockPathTest : public DeviceLockTest, public ::testing::WithParamInterface<const wchar_t*> {};

INSTANTIATE_TEST_SUITE_P(Buses, DeviceLockPathTest,
                         ::testing::Values(L"hid:1209:0001:SN0001", L"sim:1209:0001:SIM0001"));

// After `second` takes the lock, a Release by `first`, which no longer holds it, must not free it:
// the final Acquire by `first` is still refused. A null reason pointer is accepted.
TEST_P(DeviceLockPathTest, SecondAcquisitionInTheSameProcessIsRefusedUntilRelease) {
    const std::wstring path = GetParam();
    DeviceLock first;
    DeviceLock second;
    std::wstring reason;
    ASSERT_TRUE(first.Acquire(path, &reason)) << std::string(reason.begin(), reason.end());
    EXPECT_TRUE(first.IsHeld());

    EXPECT_FALSE(second.Acquire(path, &reason));
    EXPECT_FALSE(second.IsHeld());
    EXPECT_THAT(reason, HasSubstr(L"Another instance is updating " + path));

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_TRUE(second.Acquire(path, &reason));
    first.Release();  // releasing a lock one does not hold leaves the other's alone
    EXPECT_FALSE(first.Acquire(path, nullptr));
}

// Leaving the scope destroys `held`; if the destructor did not release, `next` would be refused.
TEST_P(DeviceLockPathTest, DestructionReleases) {
    const std::wstring path = GetParam();
    {
        DeviceLock held;
        ASSERT_TRUE(held.Acquire(path, nullptr));
    }
    DeviceLock next;
    EXPECT_TRUE(next.Acquire(path, nullptr));
}

// `probe` can take the first locator but not the second, so the re-acquisition let go of the old
// box and holds the new one.
TEST_P(DeviceLockPathTest, ReacquiringSwitchesToTheNewBox) {
    const std::wstring path = GetParam();
    const std::wstring other = path + L"-2";
    DeviceLock lock;
    ASSERT_TRUE(lock.Acquire(path, nullptr));
    ASSERT_TRUE(lock.Acquire(other, nullptr));
    DeviceLock probe;
    EXPECT_TRUE(probe.Acquire(path, nullptr)) << "the first box stayed locked";
    EXPECT_FALSE(probe.Acquire(other, nullptr));
}

TEST_F(DeviceLockTest, DifferentBoxesDoNotConflictEvenWhenTheirReadableNamesMatch) {
    // Both sanitise to "hid_a_b"; only the hash keeps them apart.
    DeviceLock first;
    DeviceLock second;
    ASSERT_TRUE(first.Acquire(L"hid:a/b", nullptr));
    EXPECT_TRUE(second.Acquire(L"hid:a:b", nullptr));
    // The two locators also give two different file names.
    EXPECT_NE(DeviceLockFileName(L"hid:a/b"), DeviceLockFileName(L"hid:a:b"));
}

// Runs `body` in a child that holds the lock of `path` while the parent probes it.
bool ParentCanAcquireWhileChildHolds(const std::wstring& path, std::wstring* reason) {
    // `held` carries the child's 'y' or 'n' after its attempt; `done` keeps the child holding the
    // lock until the parent has probed, so the probe always meets a held lock. `_exit` skips the
    // exit handlers the child inherited.
    int held[2];
    int done[2];
    if (pipe(held) != 0 || pipe(done) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        DeviceLock lock;
        const char ok = lock.Acquire(path, nullptr) ? 'y' : 'n';
        (void)!write(held[1], &ok, 1);
        char end;
        (void)!read(done[0], &end, 1);  // hold until the parent has probed
        _exit(0);
    }
    // Starting at 'n' makes a failed read show up as the child not taking the lock.
    char ok = 'n';
    EXPECT_EQ(read(held[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y') << "the child could not take the lock";
    DeviceLock probe;
    const bool acquired = probe.Acquire(path, reason);
    (void)!write(done[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {held[0], held[1], done[0], done[1]}) close(fd);
    return acquired;
}

TEST_F(DeviceLockTest, AnotherProcessHoldingTheBoxRefusesIt) {
    const std::wstring path = L"hid:1209:0001:SN0001";
    std::wstring reason;
    EXPECT_FALSE(ParentCanAcquireWhileChildHolds(path, &reason));
    EXPECT_THAT(reason, HasSubstr(L"Another instance is updating hid:1209:0001:SN0001"));
    // The child has ended: the kernel dropped its lock.
    DeviceLock after;
    EXPECT_TRUE(after.Acquire(path, &reason));
}

TEST_F(DeviceLockTest, SimulatedBoxesAreLockedPerProcessOnly) {
    // A simulated box exists only inside its process: separate test programs
    // with equal simulated locators must not refuse each other.
    std::wstring reason;
    // With a "sim" locator the parent gets the lock though the child holds the same locator.
    EXPECT_TRUE(ParentCanAcquireWhileChildHolds(L"sim:1209:0001:SIM0001", &reason));
}

TEST_F(DeviceLockTest, LockFileLivesInTheRuntimeDirectoryOrTmp) {
    // The locator has a space, a slash and a non-ASCII letter, which the expected name shows as
    // underscores in the readable part.
    const std::wstring path = L"hid:1209:0001:SN 01/ä";
    const std::string name = DeviceLockFileName(path);
    EXPECT_THAT(name, ::testing::MatchesRegex(m_dir + "/zemk-r4b-update-hid_1209_0001_SN_01___-[0-9a-f]{16}\\.lock"));
    EXPECT_EQ(name, DeviceLockFileName(path)) << "equal locators must give equal names";

    DeviceLock lock;
    ASSERT_TRUE(lock.Acquire(path, nullptr));
    // Acquire creates the file under exactly the name DeviceLockFileName gives.
    EXPECT_EQ(access(name.c_str(), F_OK), 0);

    // An empty value and an unset variable both make the name fall back to /tmp; TearDown restores
    // the variable afterwards.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        if (value != nullptr) {
            setenv("XDG_RUNTIME_DIR", value, 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        EXPECT_THAT(DeviceLockFileName(path), ::testing::StartsWith("/tmp/zemk-r4b-update-hid_1209"));
    }
}

// A 300-character locator keeps only 48 characters in the readable part, with the hash still after
// them, so the name stays bounded whatever the locator's length.
TEST_F(DeviceLockTest, ReadablePartIsBounded) {
    const std::string name = DeviceLockFileName(std::wstring(300, L'x'));
    EXPECT_THAT(name, ::testing::MatchesRegex(m_dir + "/zemk-r4b-update-x{48}-[0-9a-f]{16}\\.lock"));
}

// The folder named by the variable does not exist; Acquire fails without holding, and the reason
// joins its own text with the system's message for the missing folder.
TEST_F(DeviceLockTest, UnusableLockFolderIsAFailureWithItsReason) {
    setenv("XDG_RUNTIME_DIR", (m_dir + "/missing").c_str(), 1);
    DeviceLock lock;
    std::wstring reason;
    EXPECT_FALSE(lock.Acquire(L"hid:1209:0001:SN0001", &reason));
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_THAT(reason, HasSubstr(L"Cannot open the lock file"));
    EXPECT_THAT(reason, HasSubstr(L"No such file or directory"));
}

}  // namespace
}  // namespace platform
