// The box's lock on Windows: a named mutex in the Global namespace that every
// instance, in any session, meets, held by a thread of the lock's own: taken
// and released on any thread, released only by its holder, handed on when
// its holder dies, and never used when someone else made its name first.
//
// wine runs every program as one user with administrator rights, so what
// only a second user or a standard user shows is on the checklist of
// docs/windows-first-run.md.
#include "platform/DeviceLock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/DeviceLock.h"
#include "platform/windows/WindowsApi.h"

#include <aclapi.h>
#include <sddl.h>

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

TEST_P(DeviceLockKeys, TheLockStaysHeldWhenTheThreadThatTookItEnds) {
    // A device opens its box on one thread and may close it on another,
    // after the first has ended.
    const std::wstring key = Key(L"taker-ended");
    DeviceLock held;
    bool taken = false;
    std::thread([&] { taken = held.Acquire(key, nullptr); }).join();
    ASSERT_TRUE(taken);
    DeviceLock second;
    DeviceLockError error = DeviceLockError::None;
    EXPECT_FALSE(second.Acquire(key, nullptr, &error));
    EXPECT_EQ(error, DeviceLockError::HeldByAnother);
    held.Release();
    EXPECT_TRUE(second.Acquire(key, nullptr));
}

// The object under a box's lock name, opened by the test with `access`.
HANDLE OpenLockObject(const std::wstring& key, DWORD access) {
    return OpenMutexW(access, FALSE, DeviceLockObjectName(key).c_str());
}

TEST(DeviceLockMutex, OnlyItsHolderCanReleaseIt) {
    const std::wstring key = UniqueKey(L"not-owner");
    DeviceLock held;
    ASSERT_TRUE(held.Acquire(key, nullptr));
    // Even a handle with every right (here the object's owner's) releases
    // nothing on a thread that does not hold the lock.
    for (DWORD access : {DWORD{SYNCHRONIZE | MUTEX_MODIFY_STATE}, DWORD{MUTEX_ALL_ACCESS}}) {
        SCOPED_TRACE(access);
        const HANDLE other = OpenLockObject(key, access);
        ASSERT_NE(other, nullptr) << GetLastError();
        EXPECT_FALSE(ReleaseMutex(other));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
        std::thread([other] { EXPECT_FALSE(ReleaseMutex(other)); }).join();
        CloseHandle(other);
    }
    DeviceLock second;
    DeviceLockError error = DeviceLockError::None;
    EXPECT_FALSE(second.Acquire(key, nullptr, &error));
    EXPECT_EQ(error, DeviceLockError::HeldByAnother);
}

TEST(DeviceLockMutex, OthersMayOnlyWaitReleaseTheirOwnHoldAndReadIt) {
    const std::wstring key = UniqueKey(L"descriptor");
    DeviceLock held;
    ASSERT_TRUE(held.Acquire(key, nullptr));
    const HANDLE object = OpenLockObject(key, READ_CONTROL);
    ASSERT_NE(object, nullptr) << GetLastError();
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(object);

    // The owner is this process's user, not a group it belongs to.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<BYTE> user(256);
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
    CloseHandle(token);
    EXPECT_TRUE(EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));

    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 2);
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, 1, &entry));
    const auto* everyone = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_TRUE(IsWellKnownSid(const_cast<DWORD*>(&everyone->SidStart), WinWorldSid));
    EXPECT_EQ(everyone->Mask, static_cast<ACCESS_MASK>(SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL));
    EXPECT_EQ(everyone->Mask & (WRITE_DAC | WRITE_OWNER | DELETE), 0u) << "others may not change or remove the lock";
    LocalFree(descriptor);
}

// The lock's integrity label is Low, no-write-up: a copy at any level meets
// it with the rights of its access list, also one below the level of the
// copy that made it.
TEST(DeviceLockMutex, ItsIntegrityLabelIsLow) {
    const std::wstring key = UniqueKey(L"label");
    DeviceLock held;
    ASSERT_TRUE(held.Acquire(key, nullptr));
    const HANDLE object = OpenLockObject(key, READ_CONTROL);
    ASSERT_NE(object, nullptr) << GetLastError();
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, &sacl,
                              &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(object);
    ASSERT_NE(sacl, nullptr);
    ASSERT_EQ(sacl->AceCount, 1);
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(sacl, 0, &entry));
    const auto* label = static_cast<const SYSTEM_MANDATORY_LABEL_ACE*>(entry);
    EXPECT_EQ(label->Header.AceType, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
    EXPECT_EQ(label->Mask, static_cast<ACCESS_MASK>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
    EXPECT_TRUE(IsWellKnownSid(const_cast<DWORD*>(&label->SidStart), WinLowLabelSid));
    LocalFree(descriptor);
}

// What someone else can leave under the lock's name before the tool comes.
struct Squatter {
    const char* name;
    const wchar_t* sddl;  // the object's security; null: a mutex with the creator's default
    enum Kind { Event, Semaphore, Mutex } kind;
    const wchar_t* reason;  // what the refusal says after the object's name
};

const Squatter kSquatters[] = {
    {"AnEvent", nullptr, Squatter::Event, L" is another kind of object, not a mutex of this tool"},
    // An earlier release's lock: a semaphore that everyone may release.
    {"ASemaphoreEveryoneMayRelease", L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x100003;;;WD)", Squatter::Semaphore,
     L" is another kind of object, not a mutex of this tool"},
    {"AMutexWithTheCreatorsDefaultSecurity", nullptr, Squatter::Mutex, L" was not made by this tool: "},
    {"AMutexClosedToEveryone", L"D:P", Squatter::Mutex, L" was made by someone else and may not be opened"},
    {"AMutexThatGrantsOthersAll", L"D:P(A;;GA;;;OW)(A;;GA;;;WD)", Squatter::Mutex, L" was not made by this tool: "},
    {"AMutexWithAThirdEntry", L"D:P(A;;0x1f0001;;;OW)(A;;0x120001;;;WD)(A;;GA;;;BA)", Squatter::Mutex,
     L" was not made by this tool: its access list has 3 entries"},
};

class DeviceLockSquatted : public ::testing::TestWithParam<Squatter> {};

INSTANTIATE_TEST_SUITE_P(Names, DeviceLockSquatted, ::testing::ValuesIn(kSquatters),
                         [](const ::testing::TestParamInfo<Squatter>& row) { return std::string(row.param.name); });

// An object that someone else made under the lock's name first is no lock
// of this tool's: the box is refused, never driven without the lock.
TEST_P(DeviceLockSquatted, RefusesTheBoxAndNamesTheObject) {
    const Squatter& squatter = GetParam();
    const std::wstring key = UniqueKey(L"squatted");
    const std::wstring name = DeviceLockObjectName(key);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (squatter.sddl != nullptr) {
        ASSERT_TRUE(
            ConvertStringSecurityDescriptorToSecurityDescriptorW(squatter.sddl, SDDL_REVISION_1, &descriptor, nullptr));
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    LPSECURITY_ATTRIBUTES security = descriptor != nullptr ? &attributes : nullptr;
    HANDLE object = nullptr;
    switch (squatter.kind) {
        case Squatter::Event:
            object = CreateEventW(security, TRUE, FALSE, name.c_str());
            break;
        case Squatter::Semaphore:
            object = CreateSemaphoreW(security, 1, 1, name.c_str());
            break;
        case Squatter::Mutex:
            object = CreateMutexW(security, FALSE, name.c_str());
            break;
    }
    LocalFree(descriptor);
    ASSERT_NE(object, nullptr) << GetLastError();

    DeviceLock lock;
    std::wstring reason;
    DeviceLockError error = DeviceLockError::None;
    EXPECT_FALSE(lock.Acquire(key, &reason, &error));
    EXPECT_EQ(error, DeviceLockError::Untrusted);
    EXPECT_THAT(reason, StartsWith(L"The box's lock " + name)) << std::string(reason.begin(), reason.end());
    EXPECT_THAT(reason, HasSubstr(name + squatter.reason)) << std::string(reason.begin(), reason.end());
    EXPECT_FALSE(lock.IsHeld());
    CloseHandle(object);
    // Gone with its maker: the name is the tool's again.
    EXPECT_TRUE(lock.Acquire(key, &reason)) << std::string(reason.begin(), reason.end());
}

// A lock of this tool that another user made is one like ours: taken while
// it is free. (Planting another owner needs a right that wine grants every
// program and Windows only some.)
TEST(DeviceLockOtherUser, ALockAnotherUserMadeIsTakenWhileFree) {
    const std::wstring key = UniqueKey(L"other-user");
    const std::wstring other = L"S-1-5-21-1000-2000-3000-1234";
    const std::wstring sddl = L"O:" + other + L"D:P(A;;0x1f0001;;;" + other + L")(A;;0x120001;;;WD)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const HANDLE theirs = CreateMutexW(&attributes, FALSE, DeviceLockObjectName(key).c_str());
    const DWORD createError = GetLastError();
    LocalFree(descriptor);
    if (theirs == nullptr && createError == ERROR_INVALID_OWNER)
        GTEST_SKIP() << "this process may not name another owner";
    ASSERT_NE(theirs, nullptr) << createError;
    DeviceLock lock;
    std::wstring reason;
    EXPECT_TRUE(lock.Acquire(key, &reason)) << std::string(reason.begin(), reason.end());
    DeviceLock second;
    DeviceLockError error = DeviceLockError::None;
    EXPECT_FALSE(second.Acquire(key, nullptr, &error));
    EXPECT_EQ(error, DeviceLockError::HeldByAnother);
    lock.Release();
    CloseHandle(theirs);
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

// A holder that dies without releasing its lock leaves the mutex abandoned,
// and the next instance takes it (the object stays: this test keeps a handle).
TEST(DeviceLockProcesses, ALockWhoseHolderDiedIsTaken) {
    const std::wstring key = UniqueKey(L"holder-died");
    PROCESS_INFORMATION child{};
    HANDLE release = nullptr;
    ASSERT_TRUE(StartHolder(key, child, release)) << "the child could not take the lock";
    const HANDLE keep = OpenLockObject(key, SYNCHRONIZE);
    ASSERT_NE(keep, nullptr) << GetLastError();
    DeviceLock probe;
    EXPECT_FALSE(probe.Acquire(key, nullptr));
    TerminateProcess(child.hProcess, 3);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(release);
    std::wstring reason;
    EXPECT_TRUE(probe.Acquire(key, &reason)) << std::string(reason.begin(), reason.end());
    DeviceLock second;
    EXPECT_FALSE(second.Acquire(key, nullptr)) << "the abandoned lock is held again";
    CloseHandle(keep);
}

// The holder's side of the tests above; does nothing unless started by them.
TEST(DeviceLockHolder, HoldsTheNamedBoxUntilItsInputCloses) {
    const char* key = std::getenv(kChildKeyVariable);
    if (key == nullptr) GTEST_SKIP() << "runs only as a child of DeviceLockProcesses";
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
