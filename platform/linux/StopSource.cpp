// The stop source on Linux: SIGINT, SIGTERM and SIGHUP through a signalfd
// read by a watching thread. And SIGXFSZ, ignored so that a write past
// RLIMIT_FSIZE fails with EFBIG instead of ending the process (setrlimit(2)).
#include "platform/StopSource.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool IsIgnored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

struct StopSource::State {
    void Watch();
    void DispatchPending();  // with lock held
    static void UsualEffect(int signal);

    std::mutex lock;  // guards the handler, its count, and reads of signalFd
    Handler handler;
    int intercepted = 0;
    sigset_t watched{};
    sigset_t previousMask{};
    struct sigaction previousSigpipe {};
    int signalFd = -1;
    int wakeFd = -1;  // eventfd: ends the watching thread
    std::thread thread;
};

StopSource::StopSource(Handler handler) : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    state.handler = std::move(handler);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &state.previousSigpipe);

    sigemptyset(&state.watched);
    for (int signal : kStopSignals) {
        if (!IsIgnored(signal)) sigaddset(&state.watched, signal);
    }
    pthread_sigmask(SIG_BLOCK, &state.watched, &state.previousMask);
    state.signalFd = signalfd(-1, &state.watched, SFD_NONBLOCK | SFD_CLOEXEC);
    state.wakeFd = eventfd(0, EFD_CLOEXEC);
    if (state.signalFd >= 0 && state.wakeFd >= 0) {
        try {
            state.thread = std::thread([&state] { state.Watch(); });
        } catch (const std::system_error&) {
            // No thread: the signals are unblocked again below and keep their usual effect.
        }
    }
    if (!state.thread.joinable()) pthread_sigmask(SIG_SETMASK, &state.previousMask, nullptr);
}

StopSource::~StopSource() {
    State& state = *m_state;
    if (state.thread.joinable()) {
        const uint64_t one = 1;
        while (write(state.wakeFd, &one, sizeof one) < 0 && errno == EINTR) {}
        state.thread.join();
        pthread_sigmask(SIG_SETMASK, &state.previousMask, nullptr);
    }
    if (state.signalFd >= 0) close(state.signalFd);
    if (state.wakeFd >= 0) close(state.wakeFd);
    sigaction(SIGPIPE, &state.previousSigpipe, nullptr);
}

bool StopSource::Active() const { return m_state->thread.joinable(); }

void StopSource::Intercept(Handler handler) {
    std::lock_guard<std::mutex> lock(m_state->lock);
    // A signal sent before this call is pending by now: it goes where it
    // would have gone before, never to the new handler.
    m_state->DispatchPending();
    m_state->handler = std::move(handler);
    m_state->intercepted = 0;
}

int StopSource::StopIntercepting() {
    State& state = *m_state;
    std::lock_guard<std::mutex> lock(state.lock);
    // A signal sent before this call is pending by now (kill queues it at
    // once); the handler gets it, never the usual effect.
    state.DispatchPending();
    const int intercepted = state.handler ? state.intercepted : 0;
    state.handler = nullptr;
    state.intercepted = 0;
    return intercepted;
}

void StopSource::State::Watch() {
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) return;
        if ((fds[0].revents & POLLIN) != 0) {
            std::lock_guard<std::mutex> held(lock);
            DispatchPending();
        }
    }
}

void StopSource::State::DispatchPending() {
    if (signalFd < 0) return;
    signalfd_siginfo info{};
    while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int signal = static_cast<int>(info.ssi_signo);
        if (handler) {
            ++intercepted;
            handler(signal);
        } else {
            UsualEffect(signal);
        }
    }
}

void StopSource::State::UsualEffect(int signal) {
    // Only this thread lets the signal through, and raise() aims at this
    // thread: its disposition (by default, ending the program) applies now.
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
    pthread_sigmask(SIG_BLOCK, &one, nullptr);  // still here: the program handles the signal itself
}

const char* StopSource::Name(int stop) {
    switch (stop) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "another signal";
    }
}

void FailWritesPastFileSizeLimit() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace platform
