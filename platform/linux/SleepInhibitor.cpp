// SleepInhibitor on Linux: logind's Inhibit call over the system bus (sd-bus).
// logind hands back the write end of a FIFO; the inhibitor lasts until every
// copy of that descriptor is closed.
//
// The call runs its own event loop under one deadline: sd-bus would otherwise
// wait up to its default 25 s (or longer, in authentication) on a system bus
// that accepts the connection but never answers.
#include "platform/SleepInhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/Text.h"

namespace platform {

namespace {

constexpr const char* kDefaultSystemBus = "unix:path=/run/dbus/system_bus_socket";
constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kObject = "/org/freedesktop/login1";
constexpr const char* kInterface = "org.freedesktop.login1.Manager";
constexpr const char* kWhat = "sleep:idle";
constexpr const char* kMode = "block";

std::wstring SystemReason(int negativeError) {
    char buffer[256];
    return FromUtf8(strerror_r(-negativeError, buffer, sizeof buffer));
}

// The outcome of one Inhibit call, filled in by its reply handler.
struct InhibitCall {
    bool answered = false;
    int fd = -1;           // our own copy of the inhibitor descriptor
    std::wstring failure;  // why there is none
};

int OnInhibitReply(sd_bus_message* reply, void* userdata, sd_bus_error* /*unused*/) {
    auto* call = static_cast<InhibitCall*>(userdata);
    call->answered = true;
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
        call->failure = FromUtf8(error->message != nullptr ? error->message : error->name);
        return 0;
    }
    int fd = -1;
    const int result = sd_bus_message_read(reply, "h", &fd);
    if (result < 0) {
        call->failure = L"unusable answer: " + SystemReason(result);
        return 0;
    }
    // The descriptor belongs to the reply message, which sd-bus frees.
    call->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (call->fd < 0) call->failure = SystemReason(-errno);
    return 0;
}

// Connects to the system bus without waiting (the handshake runs in RunCall).
int ConnectSystemBus(sd_bus** bus) {
    int result = sd_bus_new(bus);
    if (result < 0) return result;
    const char* address = secure_getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if ((result = sd_bus_set_address(*bus, address != nullptr ? address : kDefaultSystemBus)) < 0) return result;
    if ((result = sd_bus_set_bus_client(*bus, 1)) < 0) return result;
    if ((result = sd_bus_negotiate_fds(*bus, 1)) < 0) return result;
    return sd_bus_start(*bus);
}

// Sends Inhibit and drives the connection until the answer or the deadline.
// The deadline is looked at before every step: a bus that always has some
// other message to hand over must not keep the caller past it.
void RunCall(sd_bus* bus, const std::wstring& who, const std::wstring& why, const SleepInhibitor::TickSource& nowMs,
             InhibitCall& call) {
    const uint64_t start = nowMs();
    sd_bus_slot* slot = nullptr;
    int result = sd_bus_call_method_async(bus, &slot, kService, kObject, kInterface, "Inhibit", OnInhibitReply, &call,
                                          "ssss", kWhat, ToUtf8(who).c_str(), ToUtf8(why).c_str(), kMode);
    while (result >= 0 && !call.answered) {
        const uint64_t elapsedMs = nowMs() - start;
        if (elapsedMs >= SleepInhibitor::kInhibitTimeoutMs) {
            call.failure = L"no answer within the time limit";
            break;
        }
        result = sd_bus_process(bus, nullptr);
        if (result != 0) continue;  // handled something (or failed): look again
        const uint64_t leftUs = (SleepInhibitor::kInhibitTimeoutMs - elapsedMs) * 1000;
        result = sd_bus_wait(bus, leftUs);
    }
    if (result < 0 && !call.answered) call.failure = SystemReason(result);
    // Unref the slot first: the handler must not run after `call` is gone.
    sd_bus_slot_unref(slot);
}

uint64_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

struct SleepInhibitor::State {
    int fd = -1;  // our copy of logind's inhibitor descriptor; -1 = none
    TickSource nowMs;
};

SleepInhibitor::SleepInhibitor(TickSource nowMs) : m_state(std::make_unique<State>()) {
    m_state->nowMs = nowMs ? std::move(nowMs) : TickSource(SteadyMs);
}

SleepInhibitor::~SleepInhibitor() { Release(); }

bool SleepInhibitor::IsHeld() const { return m_state->fd >= 0; }

bool SleepInhibitor::Acquire(const std::wstring& who, const std::wstring& why, std::wstring* reason) {
    Release();
    sd_bus* bus = nullptr;
    const int connected = ConnectSystemBus(&bus);
    if (connected < 0) {
        sd_bus_unref(bus);
        if (reason != nullptr) *reason = L"no system bus to ask it to stay awake";
        return false;
    }
    InhibitCall call;
    RunCall(bus, who, why, m_state->nowMs, call);
    sd_bus_close_unref(bus);  // no flush: nothing is left to send, and flushing could wait
    if (call.fd < 0) {
        if (reason != nullptr) *reason = Format(L"the login manager did not agree to keep it awake (%s)", call.failure);
        return false;
    }
    m_state->fd = call.fd;
    return true;
}

void SleepInhibitor::Release() {
    if (m_state->fd >= 0) {
        ::close(m_state->fd);  // logind sees the FIFO's last writer go and lifts the inhibitor
        m_state->fd = -1;
    }
}

}  // namespace platform
