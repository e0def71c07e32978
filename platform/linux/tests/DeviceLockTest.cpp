/*
 * Tests DeviceLock and OpenLockFolder on Linux. Each DeviceLockTest points XDG_RUNTIME_DIR at a
 * fresh temporary folder and restores it afterwards, so lock files land where the test can inspect
 * them. The tests check that a second holder is refused, both in one process and across a fork
 * where a child holds while the parent probes over two pipes. They also check release by Release,
 * by destruction and by reacquisition, the lock file's name and mode, and that objects planted at
 * the lock name are refused, not used. LockFolderTest builds runtime and home folders with chosen
 * modes and checks which folder OpenLockFolder picks or refuses.
 */
#include "platform/DeviceLock.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/tests/TemporaryFolder.h"

#include "platform/linux/DeviceLock.h"

namespace platform {
namespace {

using ::testing::HasSubstr;

// Points XDG_RUNTIME_DIR at a fresh folder for the test's lifetime.
class DeviceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is kept so that TearDown can restore it, or unset the variable if it had
        // none.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_oldRuntimeDir = old;
        ASSERT_FALSE(m_dir.empty());
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override {
        if (m_oldRuntimeDir) {
            setenv("XDG_RUNTIME_DIR", m_oldRuntimeDir->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }

    testing_support::TemporaryFolder m_folder{"zemk-lock"};
    // This is initialised after m_folder only because it is declared after it; with the order
    // swapped it would read a folder not yet built.
    std::string m_dir = m_folder.Path().string();
    std::optional<std::string> m_oldRuntimeDir;
};

// Box locators of both buses: the real one locks through a file, the
// simulated one within the process.
class DeviceLockPathTest : public DeviceLockTest, public ::testing::WithParamInterface<const wchar_t*> {};

// Each TEST_P runs once per locator. rfind at position 0 is a prefix test, so "hid:" locators are
// named RealBus and the others SimulatedBus.
INSTANTIATE_TEST_SUITE_P(Buses, DeviceLockPathTest,
                         ::testing::Values(L"hid:1209:0001:SN0001", L"sim:1209:0001:SIM0001"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& row) {
                             return std::wstring(row.param).rfind(L"hid:", 0) == 0 ? std::string("RealBus")
                                                                                   : std::string("SimulatedBus");
                         });

TEST_P(DeviceLockPathTest, SecondAcquisitionInTheSameProcessIsRefusedUntilRelease) {
    const std::wstring path = GetParam();
    DeviceLock first;
    DeviceLock second;
    std::wstring reason;
    ASSERT_TRUE(first.Acquire(path, &reason)) << std::string(reason.begin(), reason.end());
    EXPECT_TRUE(first.IsHeld());

    EXPECT_FALSE(second.Acquire(path, &reason));
    EXPECT_FALSE(second.IsHeld());
    // The refusal's text names the locator that is held.
    EXPECT_THAT(reason, HasSubstr(L"Another instance is updating " + path));

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    // Once first has released, second can take the lock; reason is reused.
    EXPECT_TRUE(second.Acquire(path, &reason));
    first.Release();  // releasing a lock one does not hold leaves the other's alone
    // second now holds the lock, so first's Release above changed nothing and this attempt fails.
    // A null reason is accepted.
    EXPECT_FALSE(first.Acquire(path, nullptr));
}

TEST_P(DeviceLockPathTest, DestructionReleases) {
    const std::wstring path = GetParam();
    {
        DeviceLock held;
        ASSERT_TRUE(held.Acquire(path, nullptr));
    }
    DeviceLock next;
    EXPECT_TRUE(next.Acquire(path, nullptr));
}

TEST_P(DeviceLockPathTest, ReacquiringSwitchesToTheNewBox) {
    const std::wstring path = GetParam();
    // The "-2" suffix gives a different locator on the same bus.
    const std::wstring other = path + L"-2";
    DeviceLock lock;
    ASSERT_TRUE(lock.Acquire(path, nullptr));
    ASSERT_TRUE(lock.Acquire(other, nullptr));
    DeviceLock probe;
    // probe can take the first locator only if lock gave it up when it switched, while the new
    // locator stays refused.
    EXPECT_TRUE(probe.Acquire(path, nullptr)) << "the first box stayed locked";
    EXPECT_FALSE(probe.Acquire(other, nullptr));
}

TEST_F(DeviceLockTest, DifferentBoxesDoNotConflictEvenWhenTheirReadableNamesMatch) {
    // Both sanitise to "hid_a_b"; only the hash keeps them apart.
    DeviceLock first;
    DeviceLock second;
    ASSERT_TRUE(first.Acquire(L"hid:a/b", nullptr));
    EXPECT_TRUE(second.Acquire(L"hid:a:b", nullptr));
    // The lock takes only the second box; distinct keys must also give distinct base names.
    EXPECT_NE(DeviceLockBaseName(L"hid:a/b"), DeviceLockBaseName(L"hid:a:b"));
}

// Runs `body` in a child that holds the lock of `path` while the parent probes it.
bool ParentCanAcquireWhileChildHolds(const std::wstring& path, std::wstring* reason) {
    int held[2];
    int done[2];
    // held carries the child's result to the parent; done tells the child when it may end.
    if (pipe(held) != 0 || pipe(done) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        DeviceLock lock;
        // The child reports 'y' or 'n', so the parent probes only after the child has tried.
        const char ok = lock.Acquire(path, nullptr) ? 'y' : 'n';
        (void)!write(held[1], &ok, 1);
        char end;
        (void)!read(done[0], &end, 1);  // hold until the parent has probed
        // _exit skips the child's copies of gtest's and the fixture's teardown; the lock ends with
        // the process.
        _exit(0);
    }
    char ok = 'n';
    EXPECT_EQ(read(held[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y') << "the child could not take the lock";
    DeviceLock probe;
    // The child is still blocked in its read, so it holds the lock during this attempt.
    const bool acquired = probe.Acquire(path, reason);
    (void)!write(done[1], "x", 1);
    int status = 0;
    // After waitpid the child has ended, so its lock no longer exists when this returns.
    waitpid(child, &status, 0);
    for (int fd : {held[0], held[1], done[0], done[1]}) close(fd);
    return acquired;
}

TEST_F(DeviceLockTest, AnotherProcessHoldingTheBoxRefusesIt) {
    const std::wstring path = L"hid:1209:0001:SN0001";
    std::wstring reason;
    // false means the parent was refused while the child held the lock.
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
    // true: a simulated lock in the child does not reach the parent.
    EXPECT_TRUE(ParentCanAcquireWhileChildHolds(L"sim:1209:0001:SIM0001", &reason));
}

TEST_F(DeviceLockTest, LockFileLivesInThePrivateRuntimeDirectory) {
    // The key holds ':', '=', a space, '/' and a non-ASCII letter. The regex expects "_" for each
    // of the first ones and "___" after "01" for "/ä", followed by '-' and 16 hex digits.
    const std::wstring key = L"hid:1209:0001:port=usb 01/ä";
    const std::string base = DeviceLockBaseName(key);
    EXPECT_THAT(base, ::testing::MatchesRegex("zemk-r4b-update-hid_1209_0001_port_usb_01___-[0-9a-f]{16}\\.lock"));
    EXPECT_EQ(base, DeviceLockBaseName(key)) << "equal keys must give equal names";

    DeviceLock lock;
    ASSERT_TRUE(lock.Acquire(key, nullptr));
    struct stat info {};
    ASSERT_EQ(lstat((m_dir + "/" + base).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // 0600 leaves the lock file readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DeviceLockTest, ReadablePartIsBounded) {
    // 300 'x' characters are cut to 48 in the readable part, and the hex part keeps its 16 digits.
    EXPECT_THAT(DeviceLockBaseName(std::wstring(300, L'x')),
                ::testing::MatchesRegex("zemk-r4b-update-x{48}-[0-9a-f]{16}\\.lock"));
}

// What another user could have left at a box's lock file name: nothing of it
// is used, and nothing of it blocks. Only a holder of the lock refuses the box.
struct PlantedRow {
    const char* name;
    // -1 means nothing needs closing; -2 means planting failed, which the ASSERT at the start of
    // the test catches.
    int (*plant)(const std::string& path);  // a descriptor to close after the probe, or -1
    DeviceLockError error;
};

class PlantedLockFileTest : public DeviceLockTest, public ::testing::WithParamInterface<PlantedRow> {};

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedLockFileTest,
    ::testing::Values(PlantedRow{"Fifo",
                                 [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0 ? -1 : -2; },
                                 DeviceLockError::Unusable},
                      PlantedRow{"LinkToAnotherFile",
                                 [](const std::string& path) {
                                     // The link's target is a real regular file, so only the link
                                     // itself can make the name unusable.
                                     const std::string target = path + ".target";
                                     std::ofstream(target).flush();
                                     return symlink(target.c_str(), path.c_str()) == 0 ? -1 : -2;
                                 },
                                 DeviceLockError::Unusable},
                      PlantedRow{"Directory",
                                 [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0 ? -1 : -2; },
                                 DeviceLockError::Unusable},
                      PlantedRow{"FileHeldShared",
                                 [](const std::string& path) {
                                     // Another open file description conflicts like another process.
                                     const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
                                     // This is a shared flock on a separate open of the same file,
                                     // and the row expects HeldByAnother rather than a wait.
                                     return fd >= 0 && flock(fd, LOCK_SH) == 0 ? fd : -2;
                                 },
                                 DeviceLockError::HeldByAnother}),
    [](const ::testing::TestParamInfo<PlantedRow>& row) { return std::string(row.param.name); });

TEST_P(PlantedLockFileTest, IsNeitherUsedNorWaitedFor) {
    const std::wstring key = L"hid:1209:0001:port=usb-0000:00:14.0-1";
    const std::string path = m_dir + "/" + DeviceLockBaseName(key);
    // plant runs before any Acquire, so the object is already at the lock's name when the lock is
    // tried.
    const int held = GetParam().plant(path);
    ASSERT_NE(held, -2) << "could not plant";
    DeviceLock lock;
    std::wstring reason;
    DeviceLockError error = DeviceLockError::None;
    // An Acquire that waited would hang here, because the planted hold is closed only after this
    // call.
    EXPECT_FALSE(lock.Acquire(key, &reason, &error));
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_EQ(error, GetParam().error) << ToUtf8(reason);
    EXPECT_FALSE(reason.empty());
    if (held >= 0) close(held);
}

TEST_F(DeviceLockTest, AHeldLockSaysItIsHeldByAnother) {
    const std::wstring key = L"hid:1209:0001:port=usb-0000:00:14.0-1";
    DeviceLock first;
    ASSERT_TRUE(first.Acquire(key, nullptr));
    DeviceLock second;
    DeviceLockError error = DeviceLockError::None;
    EXPECT_FALSE(second.Acquire(key, nullptr, &error));
    // Within one process a second holder also gets HeldByAnother, as the FileHeldShared row does.
    EXPECT_EQ(error, DeviceLockError::HeldByAnother);
}

// Where the lock folder is: the runtime folder only when it is private,
// otherwise a private folder under the home folder, never a shared one.
class LockFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_root.empty());
        // Only home is made here; .cache and the private folder are left for OpenLockFolder or the
        // test to create.
        ASSERT_EQ(mkdir(m_home.c_str(), 0755), 0);
    }

    std::string Folder(const std::string& name, mode_t mode) {
        const std::string path = m_root + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), mode), 0);
        // mkdir masks the mode with the umask (0770 becomes 0750 under 022); chmod sets it
        // exactly, the sticky bit of 01777 included.
        EXPECT_EQ(chmod(path.c_str(), mode), 0);  // past the umask
        return path;
    }
    std::string PrivateFolder() const { return m_home + "/.cache/zemk-r4b-update"; }

    testing_support::TemporaryFolder m_folder{"zemk-lockdir"};
    std::string m_root = m_folder.Path().string();
    std::string m_home = m_root + "/home";
};

TEST_F(LockFolderTest, APrivateRuntimeFolderIsUsed) {
    const std::string runtime = Folder("runtime", 0700);
    const LockFolder folder = OpenLockFolder(runtime.c_str(), m_home);
    ASSERT_GE(folder.fd, 0) << folder.reason;
    close(folder.fd);
    EXPECT_EQ(folder.name, runtime);
    // Using the runtime folder must not create the fallback under home.
    EXPECT_FALSE(std::filesystem::exists(PrivateFolder()));
}

TEST_F(LockFolderTest, AnythingElseFallsBackToThePrivateFolderUnderHome) {
    struct Case {
        const char* what;
        std::string runtime;  // "<none>": unset
    };
    const std::vector<Case> cases = {
        {"unset", "<none>"},
        {"empty", ""},
        {"relative", "runtime"},
        {"missing", m_root + "/missing"},
        {"open to everyone, like /tmp", Folder("shared", 01777)},
        {"open to the group", Folder("group", 0770)},
        {"open to others only, to pass through", Folder("others-x", 0701)},
        {"open to others only", Folder("others-rwx", 0707)},
        {"a file", m_root + "/file"},
        // Private and there, but named relative to wherever the tool was started.
        {"relative, naming a private folder", std::filesystem::relative(Folder("private", 0700)).string()},
    };
    // The last case must be relative and yet exist, so only its relativity can make it fall back.
    ASSERT_NE(cases.back().runtime.front(), '/');
    ASSERT_TRUE(std::filesystem::is_directory(cases.back().runtime));
    // The file for the "a file" case is made after the vector is built and before the loop reads
    // it.
    std::ofstream(m_root + "/file").flush();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LockFolder folder = OpenLockFolder(c.runtime == "<none>" ? nullptr : c.runtime.c_str(), m_home);
        ASSERT_GE(folder.fd, 0) << folder.reason;
        close(folder.fd);
        EXPECT_EQ(folder.name, PrivateFolder());
        struct stat info {};
        ASSERT_EQ(lstat(PrivateFolder().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The fallback is a real folder with mode 0700, owned by the effective user. Later cases
        // find it already made.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, geteuid());
    }
}

TEST_F(LockFolderTest, APrivateFolderThatIsNotPrivateIsRefused) {
    struct Case {
        const char* what;
        void (*make)(const std::string& cache, const std::string& folder, const std::string& elsewhere);
    };
    const Case cases[] = {
        {"open to others",
         [](const std::string&, const std::string& folder, const std::string&) {
             mkdir(folder.c_str(), 0700);
             // The folder is made private and then widened, so it exists with 0755 whatever the
             // umask.
             chmod(folder.c_str(), 0755);
         }},
        {"a link to a private folder",
         [](const std::string&, const std::string& folder, const std::string& elsewhere) {
             mkdir(elsewhere.c_str(), 0700);
             // The link's target is private, so only the link at the name can be the reason for
             // refusal.
             symlink(elsewhere.c_str(), folder.c_str());
         }},
        {"a file",
         [](const std::string&, const std::string& folder, const std::string&) { std::ofstream(folder).flush(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh .cache, so no folder made by an earlier case is found.
        std::filesystem::remove_all(m_home + "/.cache");
        std::filesystem::remove_all(m_root + "/elsewhere");
        ASSERT_EQ(mkdir((m_home + "/.cache").c_str(), 0700), 0);
        c.make(m_home + "/.cache", PrivateFolder(), m_root + "/elsewhere");
        const LockFolder folder = OpenLockFolder(nullptr, m_home);
        // A folder that fails the checks is refused with a reason, not repaired or replaced.
        EXPECT_LT(folder.fd, 0);
        EXPECT_FALSE(folder.reason.empty());
        if (folder.fd >= 0) close(folder.fd);
    }
}

TEST_F(LockFolderTest, NoHomeAndNoPrivateRuntimeFolderIsNoFolder) {
    const std::string shared = Folder("shared", 01777);
    // An empty home leaves no fallback, so the reason names both the missing home and the shared
    // runtime folder.
    const LockFolder folder = OpenLockFolder(shared.c_str(), "");
    EXPECT_LT(folder.fd, 0);
    EXPECT_THAT(folder.reason, HasSubstr("home"));
    EXPECT_THAT(folder.reason, HasSubstr("open to other users"));
}

}  // namespace
}  // namespace platform
