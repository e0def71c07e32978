// The stop source on Windows: the console's control events (Ctrl+C,
// Ctrl+Break, the console window closed, log-off, shut-down) through a
// console control handler. Windows runs the handler on a thread of its own
// for each event, so no watching thread is needed: the handler either hands
// the stop on (intercepting) or declines it, and the next handler - in the
// end the system's, which ends the program with status 0xC000013A - gives it
// its usual effect. A close, log-off or shut-down ends the program in any
// case once the handler returns (or after the system's few seconds): only a
// Ctrl+C or Ctrl+Break can be held off.
#include "platform/StopSource.h"

#include <atomic>
#include <mutex>

#include "platform/windows/WindowsApi.h"

namespace platform {

namespace {

struct ConsoleStops {
    std::mutex lock;  // guards the handler and its count
    StopSource::Handler handler;
    int intercepted = 0;
    bool installed = false;
};

// The one source whose handler is installed; Windows' handler takes no context.
std::atomic<ConsoleStops*> g_source{nullptr};

BOOL WINAPI OnConsoleStop(DWORD stop) {
    ConsoleStops* state = g_source.load(std::memory_order_acquire);
    if (state == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(state->lock);
    if (!state->handler) return FALSE;  // the usual effect
    ++state->intercepted;
    state->handler(static_cast<int>(stop));
    return TRUE;
}

}  // namespace

struct StopSource::State : ConsoleStops {};

StopSource::StopSource(Handler handler) : m_state(std::make_unique<State>()) {
    m_state->handler = std::move(handler);
    ConsoleStops* expected = nullptr;
    if (g_source.compare_exchange_strong(expected, m_state.get(), std::memory_order_acq_rel)) {
        m_state->installed = ::SetConsoleCtrlHandler(OnConsoleStop, TRUE) != 0;
        if (!m_state->installed) g_source.store(nullptr, std::memory_order_release);
    }
}

StopSource::~StopSource() {
    if (!m_state->installed) return;
    ::SetConsoleCtrlHandler(OnConsoleStop, FALSE);
    // A handler already running holds the lock; wait for it before the state goes.
    g_source.store(nullptr, std::memory_order_release);
    std::lock_guard<std::mutex> lock(m_state->lock);
}

bool StopSource::Active() const { return m_state->installed; }

void StopSource::Intercept(Handler handler) {
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->handler = std::move(handler);
    m_state->intercepted = 0;
}

int StopSource::StopIntercepting() {
    std::lock_guard<std::mutex> lock(m_state->lock);
    const int intercepted = m_state->handler ? m_state->intercepted : 0;
    m_state->handler = nullptr;
    m_state->intercepted = 0;
    return intercepted;
}

const char* StopSource::Name(int stop) {
    switch (stop) {
        case CTRL_C_EVENT:
            return "Ctrl+C";
        case CTRL_BREAK_EVENT:
            return "Ctrl+Break";
        case CTRL_CLOSE_EVENT:
            return "the console's closing";
        case CTRL_LOGOFF_EVENT:
            return "the user's log-off";
        case CTRL_SHUTDOWN_EVENT:
            return "the system's shut-down";
        default:
            return "another console event";
    }
}

// No process file-size limit, no signal for it.
void FailWritesPastFileSizeLimit() {}

}  // namespace platform
