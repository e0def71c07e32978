// The box's lock on Windows: a named semaphore in the Global namespace that
// every instance, in any session, meets; released on any thread.
#include "platform/DeviceLock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/windows/DeviceLock.h"
#include "platform/windows/WindowsApi.h"

namespace platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The child mode of this test program: hold the lock named in the variable
// until the parent closes our standard input.
constexpr const char* kChildKeyVariable = "ZEMK_LOCK_TEST_HOLD";
// The child's answer, in bytes that gtest's own output never holds.
constexpr char kHeld = '\x01';
constexpr char kNotHeld = '\x02';

std::wstring UniqueKey(const wchar_t* what) {
    return std::wstring(L"hid:1209:0001:port=test-") + std::to_wstring(GetCurrentProcessId()) + L"-" + what;
}

class DeviceLockKeys : public ::testing::TestWithParam<bool> {
protected:
    std::wstring Key(const wchar_t* what) const {
        return GetParam() ? UniqueKey(what) : L"sim:1209:0001:SIM-" + std::wstring(what);
    }
};

INSTANTIATE_TEST_SUITE_P(Buses, DeviceLockKeys, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& row) {
    return std::string(row.param ? "Hid" : "Simulated");
});

TEST_P(DeviceLockKeys, SecondAcquisitionInTheSameProcessIsRefusedUntilRelease) {
    const std::wstring key = Key(L"same-process");
    DeviceLock first;
    DeviceLock second;
    std::wstring reason;
    DeviceLockError error = DeviceLockError::None;
    ASSERT_TRUE(first.Acquire(key, &reason));
    EXPECT_TRUE(first.IsHeld());
    EXPECT_FALSE(second.Acquire(key, &reason, &error));
    EXPECT_EQ(error, DeviceLockError::HeldByAnother);
    EXPECT_THAT(reason, HasSubstr(L"Another instance is updating " + key));
    first.Release();
    EXPECT_TRUE(second.Acquire(key, &reason));
    first.Release();  // releasing a lock one does not hold leaves the other's alone
    EXPECT_FALSE(first.Acquire(key, nullptr));
}

TEST_P(DeviceLockKeys, ReleaseOnAnotherThreadFreesTheBox) {
    const std::wstring key = Key(L"other-thread");
    DeviceLock held;
    ASSERT_TRUE(held.Acquire(key, nullptr));
    // The same thread does not get the lock a second time either.
    DeviceLock again;
    EXPECT_FALSE(again.Acquire(key, nullptr));
    std::thread([&held] { held.Release(); }).join();
    DeviceLock next;
    EXPECT_TRUE(next.Acquire(key, nullptr));
}

TEST_P(DeviceLockKeys, DestructionReleases) {
    const std::wstring key = Key(L"destroyed");
    {
        DeviceLock held;
        ASSERT_TRUE(held.Acquire(key, nullptr));
    }
    DeviceLock next;
    EXPECT_TRUE(next.Acquire(key, nullptr));
}

TEST(DeviceLockName, IsGlobalSafeAndKeepsKeysApart) {
    const std::wstring a = DeviceLockObjectName(L"hid:a/b");
    const std::wstring b = DeviceLockObjectName(L"hid:a:b");
    EXPECT_NE(a, b);  // both read "hid_a_b"; only the hash keeps them apart
    EXPECT_THAT(a, StartsWith(L"Global\\zemk-r4b-update-hid_a_b-"));
    const std::wstring long_ =
        DeviceLockObjectName(L"hid:1209:0001:port=PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)\\ä" + std::wstring(300, L'x'));
    EXPECT_EQ(long_.find(L'\\', 7), std::wstring::npos);
    EXPECT_LT(long_.size(), static_cast<size_t>(MAX_PATH));
    EXPECT_EQ(DeviceLockObjectName(L"hid:a/b"), a);
}

// An object of another kind under the lock's name (planted, or left by
// something else) is not another instance: the lock is unusable, which never
// refuses the box.
TEST(DeviceLockSquatted, AnotherObjectUnderTheNameIsUnusableNotHeld) {
    const std::wstring key = UniqueKey(L"squatted");
    const HANDLE squatter = CreateMutexW(nullptr, FALSE, DeviceLockObjectName(key).c_str());
    ASSERT_NE(squatter, nullptr);
    DeviceLock lock;
    std::wstring reason;
    DeviceLockError error = DeviceLockError::None;
    EXPECT_FALSE(lock.Acquire(key, &reason, &error));
    EXPECT_EQ(error, DeviceLockError::Unusable);
    EXPECT_THAT(reason, StartsWith(L"Cannot open the lock Global\\zemk-r4b-update-"));
    EXPECT_FALSE(lock.IsHeld());
    CloseHandle(squatter);
    EXPECT_TRUE(lock.Acquire(key, &reason));
}

// Runs this program again as a child that holds `key`; true once the child
// says it holds it. The child lets go when `release` closes its input.
bool StartHolder(const std::wstring& key, PROCESS_INFORMATION& child, HANDLE& release) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr, fromChild = nullptr;
    if (!CreatePipe(&childIn, &release, &inherit, 0) || !CreatePipe(&fromChild, &childOut, &inherit, 0)) return false;
    SetHandleInformation(release, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=DeviceLockHolder.*";
    SetEnvironmentVariableW(L"ZEMK_LOCK_TEST_HOLD", key.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(L"ZEMK_LOCK_TEST_HOLD", nullptr);
    CloseHandle(childIn);
    CloseHandle(childOut);
    char said = 0;
    DWORD got = 0;
    // gtest writes its own lines too: look for the child's answer.
    while (started && ReadFile(fromChild, &said, 1, &got, nullptr) && got == 1 && said != kHeld && said != kNotHeld) {}
    CloseHandle(fromChild);
    return started && said == kHeld;
}

TEST(DeviceLockProcesses, AnotherProcessHoldingTheBoxRefusesIt) {
    const std::wstring key = UniqueKey(L"other-process");
    PROCESS_INFORMATION child{};
    HANDLE release = nullptr;
    ASSERT_TRUE(StartHolder(key, child, release)) << "the child could not take the lock";
    DeviceLock probe;
    std::wstring reason;
    DeviceLockError error = DeviceLockError::None;
    EXPECT_FALSE(probe.Acquire(key, &reason, &error));
    EXPECT_EQ(error, DeviceLockError::HeldByAnother);
    EXPECT_THAT(reason, HasSubstr(L"Another instance is updating " + key));
    CloseHandle(release);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    // The child has ended: its lock went with it.
    EXPECT_TRUE(probe.Acquire(key, &reason));
}

// The holder's side of the test above; does nothing unless started by it.
TEST(DeviceLockHolder, HoldsTheNamedBoxUntilItsInputCloses) {
    const char* key = std::getenv(kChildKeyVariable);
    if (key == nullptr) GTEST_SKIP() << "runs only as the child of DeviceLockProcesses";
    DeviceLock lock;
    const std::string narrow(key);
    const bool held = lock.Acquire(std::wstring(narrow.begin(), narrow.end()), nullptr);
    DWORD written = 0;
    const char answer = held ? kHeld : kNotHeld;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &answer, 1, &written, nullptr);
    char byte;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got == 1) {}
    EXPECT_TRUE(held);
}

}  // namespace
}  // namespace platform
