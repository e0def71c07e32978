// SleepInhibitor on Windows: a power request of the system-required kind,
// which keeps the machine from sleeping while it is set; it ends with its
// handle (and so with the process, however it ends). The display may still
// turn off. A system without power requests (or one that refuses them) lets
// the pass go on without one; the reason is only for the caller to show.
#include "platform/SleepInhibitor.h"

#include <chrono>

#include "platform/Text.h"
#include "platform/windows/WindowsApi.h"

namespace platform {

namespace {

uint64_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

struct SleepInhibitor::State {
    HANDLE request = INVALID_HANDLE_VALUE;  // set power request; INVALID_HANDLE_VALUE = none
    std::wstring why;                       // the request's reason text: lives as long as the request
    TickSource nowMs;
};

SleepInhibitor::SleepInhibitor(TickSource nowMs) : m_state(std::make_unique<State>()) {
    // Both power request calls return at once: nothing here waits, so the
    // tick source is kept only to match the other platforms.
    m_state->nowMs = nowMs ? std::move(nowMs) : TickSource(SteadyMs);
}

SleepInhibitor::~SleepInhibitor() { Release(); }

bool SleepInhibitor::IsHeld() const { return m_state->request != INVALID_HANDLE_VALUE; }

bool SleepInhibitor::Acquire(const std::wstring& who, const std::wstring& why, std::wstring* reason) {
    Release();
    m_state->why = who + L": " + why;
    REASON_CONTEXT context{};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = m_state->why.data();
    const HANDLE request = PowerCreateRequest(&context);
    if (request == INVALID_HANDLE_VALUE || request == nullptr) {
        if (reason != nullptr) *reason = Format(L"the system gave no way to keep it awake (error %lu)", GetLastError());
        return false;
    }
    if (!PowerSetRequest(request, PowerRequestSystemRequired)) {
        const DWORD error = GetLastError();
        CloseHandle(request);
        if (reason != nullptr) *reason = Format(L"the system refused to keep it awake (error %lu)", error);
        return false;
    }
    m_state->request = request;
    return true;
}

void SleepInhibitor::Release() {
    if (m_state->request != INVALID_HANDLE_VALUE) {
        PowerClearRequest(m_state->request, PowerRequestSystemRequired);
        CloseHandle(m_state->request);
        m_state->request = INVALID_HANDLE_VALUE;
    }
}

}  // namespace platform
