// DeviceLock on Windows: a named mutex in the Global namespace, which
// instances in every session and of every user meet, owned by a thread of the
// lock's own.
//
// A mutex, because only its owning thread can release it: ReleaseMutex fails
// on any other thread, whatever access that thread's handle has, so no other
// instance (of this user or another) can free a box that this one holds. An
// owner that ends without releasing it leaves it abandoned, and the next
// wait takes it (WAIT_ABANDONED counts as taken): a crashed instance leaves
// no lock behind.
//
// A thread per held lock, because a mutex belongs to a thread: the thread
// that takes it must release it, and a thread that owns it takes it again
// without waiting. A device opens its box on one thread and may close it on
// another (its last owner's), and two locks of one process on one box must
// refuse each other. So each held lock has a small thread that takes the
// mutex, waits until Release tells it, and releases it: the taker is always
// the releaser, and no two locks share a thread.
//
// The security descriptor of the object, given when it is created: owner the
// user of the creating process (its token's user, named explicitly, so that
// an elevated creator does not hand the object to the Administrators group),
// with all access; everyone else SYNCHRONIZE (waiting: taking the lock while
// it is free), MUTEX_MODIFY_STATE (releasing: only ever a hold of its own)
// and READ_CONTROL (reading this descriptor, to see that the object is a lock
// of this tool). Nobody but the owner may change the descriptor, take the
// object over or delete it; the list is protected (nothing inherited). The
// object's integrity label is Low, no-write-up: without it the object would
// carry its creator's level, and a copy at a lower level than the first (a
// standard copy beside an elevated one) could be refused rights that the
// list grants it. No right beyond the list's is given by the label.
//
// A name that someone else took first is never used unlocked: an object of
// another kind (CreateMutexExW fails with ERROR_INVALID_HANDLE), a mutex this
// user may not open (ERROR_ACCESS_DENIED) or a mutex whose descriptor is not
// the one above refuses the box (DeviceLockError::Untrusted), with a reason
// that names the object. A lock of this tool that another user made is one
// like ours: taken when free, refused while held.
#include "platform/DeviceLock.h"
#include "platform/DeviceLockKey.h"

#include <future>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Text.h"
#include "platform/windows/DeviceLock.h"
#include "platform/windows/WindowsApi.h"

#include <aclapi.h>
#include <sddl.h>

namespace platform {

namespace {

constexpr const wchar_t* kNamePrefix = L"Global\\zemk-r4b-update-";

// The rights of the lock's two entries, and the rights every handle of ours asks for.
constexpr DWORD kOwnerRights = MUTEX_ALL_ACCESS;
constexpr DWORD kEveryoneRights = SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL;
constexpr DWORD kHandleRights = kEveryoneRights;

struct TakeOutcome {
    HANDLE mutex = nullptr;  // owned by the thread that took it; null: not taken
    DeviceLockError error = DeviceLockError::None;
    std::wstring reason;
};

TakeOutcome Refused(DeviceLockError error, std::wstring reason) {
    TakeOutcome outcome;
    outcome.error = error;
    outcome.reason = std::move(reason);
    return outcome;
}

// The user of this process as an SDDL SID string; empty when it cannot be read.
std::wstring ProcessUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::wstring text;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    LPWSTR sidText = nullptr;
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sidText)) {
        text = sidText;
        LocalFree(sidText);
    }
    CloseHandle(token);
    return text;
}

// Empty when `mutex` carries the descriptor that this tool gives its locks
// (its owner with all access, everyone with kEveryoneRights, nothing else);
// otherwise what is wrong with it.
std::wstring WhyNotOurLock(HANDLE mutex) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return Format(L"its access list cannot be read (error %lu)", error);
    std::wstring why;
    if (owner == nullptr || dacl == nullptr) {
        why = L"it has no owner or no access list";
    } else if (dacl->AceCount != 2) {
        why = Format(L"its access list has %d entries", static_cast<int>(dacl->AceCount));
    } else {
        for (DWORD index = 0; index < 2 && why.empty(); ++index) {
            void* entry = nullptr;
            if (!GetAce(dacl, index, &entry)) {
                why = L"its access list cannot be read";
                break;
            }
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
            const bool first = index == 0;
            if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || allowed->Header.AceFlags != 0) {
                why = L"its access list holds an entry of another kind";
            } else if (first && (!EqualSid(sid, owner) || allowed->Mask != kOwnerRights)) {
                why = L"its owner does not have it alone";
            } else if (!first && (!IsWellKnownSid(sid, WinWorldSid) || allowed->Mask != kEveryoneRights)) {
                why = Format(L"it grants others the rights %#lx", static_cast<unsigned long>(allowed->Mask));
            }
        }
    }
    LocalFree(descriptor);
    return why;
}

// Opens or creates the lock `name` and takes it without waiting, on the
// calling thread, which then owns it.
TakeOutcome TakeMutex(const std::wstring& name) {
    const std::wstring user = ProcessUserSid();
    if (user.empty()) {
        return Refused(DeviceLockError::Untrusted,
                       Format(L"The box's lock %s cannot be made: this process's user is unknown (error %lu)", name,
                              GetLastError()));
    }
    const std::wstring sddl =
        Format(L"O:%sD:P(A;;%#lx;;;%s)(A;;%#lx;;;WD)S:(ML;;NW;;;LW)", user, static_cast<unsigned long>(kOwnerRights),
               user, static_cast<unsigned long>(kEveryoneRights));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return Refused(
            DeviceLockError::Untrusted,
            Format(L"The box's lock %s cannot be made: its access list is refused (error %lu)", name, GetLastError()));
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    // Not the initial owner: an existing lock is taken only by the wait below.
    const HANDLE mutex = CreateMutexExW(&attributes, name.c_str(), 0, kHandleRights);
    const DWORD createError = GetLastError();
    LocalFree(descriptor);
    if (mutex == nullptr) {
        if (createError == ERROR_INVALID_HANDLE) {
            return Refused(DeviceLockError::Untrusted,
                           Format(L"The box's lock %s is another kind of object, not a mutex of this tool", name));
        }
        if (createError == ERROR_ACCESS_DENIED) {
            return Refused(DeviceLockError::Untrusted,
                           Format(L"The box's lock %s was made by someone else and may not be opened", name));
        }
        return Refused(DeviceLockError::Untrusted,
                       Format(L"The box's lock %s cannot be opened (error %lu)", name, createError));
    }
    const std::wstring why = WhyNotOurLock(mutex);
    if (!why.empty()) {
        CloseHandle(mutex);
        return Refused(DeviceLockError::Untrusted,
                       Format(L"The box's lock %s was not made by this tool: %s", name, why));
    }
    // A zero time-out: the lock is taken if it is free, never waited for.
    const DWORD taken = WaitForSingleObject(mutex, 0);
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
        TakeOutcome outcome;
        outcome.mutex = mutex;
        return outcome;
    }
    const DWORD waitError = GetLastError();
    CloseHandle(mutex);
    if (taken == WAIT_TIMEOUT) return Refused(DeviceLockError::HeldByAnother, name);
    return Refused(DeviceLockError::Untrusted,
                   Format(L"The box's lock %s cannot be taken (error %lu)", name, waitError));
}

// The body of a lock's thread: takes the mutex, tells the outcome, and while
// it holds the mutex waits for `release`, then releases it.
void HoldLock(std::wstring name, HANDLE release, std::promise<TakeOutcome> told) {
    TakeOutcome outcome = TakeMutex(name);
    const HANDLE mutex = outcome.mutex;
    told.set_value(std::move(outcome));
    if (mutex == nullptr) return;
    // Not a wait on the box: the lock is held until its owner lets it go.
    WaitForSingleObject(release, INFINITE);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

void Fail(std::wstring* reason, DeviceLockError* error, DeviceLockError kind, const std::wstring& text) {
    if (reason != nullptr) *reason = text;
    if (error != nullptr) *error = kind;
}

}  // namespace

std::wstring DeviceLockObjectName(const std::wstring& boxKey) {
    return kNamePrefix + FromUtf8(DeviceLockNameStem(boxKey));
}

struct DeviceLock::State {
    std::thread holder;         // owns the mutex while the lock is held
    HANDLE release = nullptr;   // set by Release: the holder lets go and ends; null = no lock held
    std::wstring simulatedKey;  // the held key of a simulated box; empty = none
};

DeviceLock::DeviceLock() : m_state(std::make_unique<State>()) {}

DeviceLock::~DeviceLock() { Release(); }

bool DeviceLock::IsHeld() const { return m_state->release != nullptr || !m_state->simulatedKey.empty(); }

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
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (release == nullptr) {
        Fail(reason, error, DeviceLockError::Untrusted,
             Format(L"The box's lock %s cannot be held: no event (error %lu)", name, GetLastError()));
        return false;
    }
    std::promise<TakeOutcome> told;
    std::future<TakeOutcome> outcome = told.get_future();
    std::thread holder;
    try {
        holder = std::thread(HoldLock, name, release, std::move(told));
    } catch (const std::system_error&) {
        CloseHandle(release);
        Fail(reason, error, DeviceLockError::Untrusted,
             Format(L"The box's lock %s cannot be held: no thread can be started for it", name));
        return false;
    }
    const TakeOutcome taken = outcome.get();
    if (taken.mutex == nullptr) {
        holder.join();
        CloseHandle(release);
        Fail(reason, error, taken.error,
             taken.error == DeviceLockError::HeldByAnother ? Format(L"%s (%s).", busy, name) : taken.reason);
        return false;
    }
    m_state->holder = std::move(holder);
    m_state->release = release;
    return true;
}

void DeviceLock::Release() {
    if (m_state->release != nullptr) {
        SetEvent(m_state->release);
        m_state->holder.join();  // the holder has released the mutex when it ends
        CloseHandle(m_state->release);
        m_state->release = nullptr;
    }
    if (!m_state->simulatedKey.empty()) {
        ReleaseSimulatedBoxLock(m_state->simulatedKey);
        m_state->simulatedKey.clear();
    }
}

}  // namespace platform
