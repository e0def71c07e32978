// DeviceLock on Windows: a named semaphore of count one in the Global
// namespace, so instances in every session and of every user meet at the same
// object. A semaphore, not a mutex: a mutex belongs to the thread that took
// it, while a device may be closed (and its lock released) on another thread
// than the one that opened it, and a thread that already owns a mutex would
// take it again. The object lives while any instance has it open; the system
// closes the handles of a process however it ends, so an instance that died
// leaves no lock behind.
//
// The object is created with a security descriptor that lets every user wait
// on it and release it, so another user's instance can see that the box is
// held; nothing else of the object can be changed. A lock error other than a
// held semaphore (no access, a squatted name of another object type) never
// refuses the box: the caller goes on without the lock and says so.
#include "platform/DeviceLock.h"
#include "platform/DeviceLockKey.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/Text.h"
#include "platform/windows/DeviceLock.h"
#include "platform/windows/WindowsApi.h"

#include <sddl.h>

namespace platform {

namespace {

constexpr const wchar_t* kNamePrefix = L"Global\\zemk-r4b-update-";
// System and administrators: everything; everyone: wait on it and release it
// (SYNCHRONIZE | SEMAPHORE_MODIFY_STATE | SEMAPHORE_QUERY_STATE).
constexpr const wchar_t* kLockSecurity = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x100003;;;WD)";
constexpr LONG kOneHolder = 1;

// FNV-1a, 64 bits: stable across builds and runs, unlike std::hash.
// Locks of simulated boxes: a box of the simulated bus lives in one process.
void Fail(std::wstring* reason, DeviceLockError* error, DeviceLockError kind, const std::wstring& text) {
    if (reason != nullptr) *reason = text;
    if (error != nullptr) *error = kind;
}

}  // namespace

std::wstring DeviceLockObjectName(const std::wstring& boxKey) {
    return kNamePrefix + FromUtf8(DeviceLockNameStem(boxKey));
}

struct DeviceLock::State {
    HANDLE semaphore = nullptr;  // held: its one count is ours; null = none
    std::wstring simulatedKey;   // the held key of a simulated box; empty = none
};

DeviceLock::DeviceLock() : m_state(std::make_unique<State>()) {}

DeviceLock::~DeviceLock() { Release(); }

bool DeviceLock::IsHeld() const { return m_state->semaphore != nullptr || !m_state->simulatedKey.empty(); }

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

    const std::wstring name = DeviceLockObjectName(boxKey);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockSecurity, SDDL_REVISION_1, &descriptor, nullptr)) {
        Fail(reason, error, DeviceLockError::Unusable,
             Format(L"Cannot describe the access to the lock %s (error %lu)", name, GetLastError()));
        return false;
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    const HANDLE semaphore = CreateSemaphoreW(&attributes, kOneHolder, kOneHolder, name.c_str());
    const DWORD createError = GetLastError();
    LocalFree(descriptor);
    if (semaphore == nullptr) {
        Fail(reason, error, DeviceLockError::Unusable,
             Format(L"Cannot open the lock %s (error %lu)", name, createError));
        return false;
    }
    // A zero time-out: the count is taken if it is free, never waited for.
    const DWORD taken = WaitForSingleObject(semaphore, 0);
    if (taken == WAIT_OBJECT_0) {
        m_state->semaphore = semaphore;
        return true;
    }
    const DWORD waitError = GetLastError();
    CloseHandle(semaphore);
    if (taken == WAIT_TIMEOUT) {
        Fail(reason, error, DeviceLockError::HeldByAnother, Format(L"%s (%s).", busy, name));
    } else {
        Fail(reason, error, DeviceLockError::Unusable, Format(L"Cannot take the lock %s (error %lu)", name, waitError));
    }
    return false;
}

void DeviceLock::Release() {
    if (m_state->semaphore != nullptr) {
        ReleaseSemaphore(m_state->semaphore, kOneHolder, nullptr);
        CloseHandle(m_state->semaphore);
        m_state->semaphore = nullptr;
    }
    if (!m_state->simulatedKey.empty()) {
        ReleaseSimulatedBoxLock(m_state->simulatedKey);
        m_state->simulatedKey.clear();
    }
}

}  // namespace platform
