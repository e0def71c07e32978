/*
 * Routes SIGINT, SIGTERM and SIGHUP through a signalfd that a watching thread reads, so that the
 * handler set by Intercept, or else the usual effect, runs on an ordinary thread and never in a
 * signal handler. The constructor blocks the signals and starts the thread. Watch polls the
 * signalfd and the wake eventfd, and DispatchPending drains every queued signal under m_lock. The
 * destructor wakes the thread through the eventfd, joins it, and restores the mask and SIGPIPE.
 */
#include "app/cli/SignalWatcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool IsIgnored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

SignalWatcher::SignalWatcher(Handler handler) : m_handler(std::move(handler)) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The old SIGPIPE disposition is kept so that the destructor can put it back.
    sigaction(SIGPIPE, &ignore, &m_previousSigpipe);

    sigemptyset(&m_watched);
    for (int signal : kStopSignals) {
        // A stop signal that is already ignored is left out of the set. It is then never read from
        // the signalfd and stays ignored.
        if (!IsIgnored(signal)) sigaddset(&m_watched, signal);
    }
    pthread_sigmask(SIG_BLOCK, &m_watched, &m_previousMask);
    m_signalFd = signalfd(-1, &m_watched, SFD_NONBLOCK | SFD_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_CLOEXEC);
    if (m_signalFd >= 0 && m_wakeFd >= 0) {
        try {
            m_thread = std::thread([this] { Watch(); });
        } catch (const std::system_error&) {
            // No thread: the signals are unblocked again below and keep their usual effect.
        }
    }
    // Without a thread nothing reads the signalfd, so the old mask is restored and the signals act
    // as usual.
    if (!m_thread.joinable()) pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

SignalWatcher::~SignalWatcher() {
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // Writing 1 makes the eventfd readable, which ends Watch. The write is retried when a
        // signal interrupts it.
        while (write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_thread.join();
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }
    if (m_signalFd >= 0) close(m_signalFd);
    if (m_wakeFd >= 0) close(m_wakeFd);
    sigaction(SIGPIPE, &m_previousSigpipe, nullptr);
}

void SignalWatcher::Intercept(Handler handler) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_handler = std::move(handler);
    m_intercepted = 0;
}

int SignalWatcher::StopIntercepting() {
    std::lock_guard<std::mutex> lock(m_lock);
    // A signal sent before this call is pending by now (kill queues it at
    // once); the handler gets it, never the usual effect.
    DispatchPending();
    // The count is reported only when a handler was set; calling StopIntercepting without
    // Intercept returns 0.
    const int intercepted = m_handler ? m_intercepted : 0;
    m_handler = nullptr;
    m_intercepted = 0;
    return intercepted;
}

void SignalWatcher::Watch() {
    pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;) {
        // Any poll error other than EINTR ends the watching thread.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) return;
        if ((fds[0].revents & POLLIN) != 0) {
            std::lock_guard<std::mutex> lock(m_lock);
            DispatchPending();
        }
    }
}

void SignalWatcher::DispatchPending() {
    if (m_signalFd < 0) return;
    signalfd_siginfo info{};
    // The signalfd is nonblocking, so read returns -1 once it is empty, and that ends the loop.
    while (read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int signal = static_cast<int>(info.ssi_signo);
        if (m_handler) {
            ++m_intercepted;
            m_handler(signal);
        } else {
            UsualEffect(signal);
        }
    }
}

void SignalWatcher::UsualEffect(int signal) {
    // Only this thread lets the signal through, and raise() aims at this
    // thread: its disposition (by default, ending the program) applies now.
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    // When the signal's disposition ends the program, raise does not return.
    raise(signal);
    pthread_sigmask(SIG_BLOCK, &one, nullptr);  // still here: the program handles the signal itself
}

const char* SignalWatcher::Name(int signal) {
    switch (signal) {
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
