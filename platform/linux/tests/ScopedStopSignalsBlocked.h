// Blocks the stop signals (SIGINT, SIGTERM, SIGHUP) in this thread, and so in
// every thread started while it lives: a signal sent by a test can then only
// reach the stop source's watcher. For tests.
#pragma once

#include <pthread.h>
#include <signal.h>

class ScopedStopSignalsBlocked {
public:
    ScopedStopSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    }
    ~ScopedStopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    ScopedStopSignalsBlocked(const ScopedStopSignalsBlocked&) = delete;
    ScopedStopSignalsBlocked& operator=(const ScopedStopSignalsBlocked&) = delete;

private:
    sigset_t m_previous;
};
