// The stop signals of a terminal program (SIGINT, SIGTERM, SIGHUP), taken by
// a thread of their own, so that what a signal does depends on what the
// program is doing at that moment:
//  - by default a signal has its usual effect (the program ends, as killed by
//    that signal: a shell shows status 128 + n, e.g. 130 after Ctrl+C);
//  - while it is intercepted, a handler gets it instead and the program goes
//    on (an update pass is never cut short; --identify ends its wait).
//
// The signals are blocked in every thread and read from a signalfd by the
// watching thread, so no code runs in a signal handler. A signal that is
// ignored when the watcher starts (nohup) stays ignored. While the watcher
// lives SIGPIPE is ignored too: a Ctrl+C also ends a `| tee` behind the tool,
// and the tool's next line to that pipe must fail, not end the tool mid-pass.
#pragma once

#include <signal.h>

#include <functional>
#include <mutex>
#include <thread>

class SignalWatcher {
public:
    // Called on the watching thread, or on the thread that ends interception.
    // It must not call back into the watcher.
    using Handler = std::function<void(int signal)>;

    // Blocks the signals in the calling thread; threads started later inherit
    // that, so create the watcher before any other thread of the program
    // starts. `handler` non-empty: intercepting from the start.
    explicit SignalWatcher(Handler handler = {});
    // Ends the watching thread and restores the signal mask and SIGPIPE; a
    // signal still pending then has its usual effect.
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // False when the watcher could not be set up (no signalfd or thread):
    // then signals keep their usual effect at all times.
    bool Active() const { return m_thread.joinable(); }

    // From now on each signal goes to `handler`.
    void Intercept(Handler handler);
    // Hands every signal that has arrived by now to the handler, then gives
    // signals their usual effect again. Returns how many signals the handler
    // got since Intercept (0 when none, or when not intercepting).
    int StopIntercepting();

    // "SIGINT", "SIGTERM", "SIGHUP"; "another signal" for any other.
    static const char* Name(int signal);

private:
    void Watch();
    void DispatchPending();  // with m_lock held
    static void UsualEffect(int signal);

    std::mutex m_lock;  // guards the handler, its count, and reads of m_signalFd
    Handler m_handler;
    int m_intercepted = 0;
    sigset_t m_watched{};
    sigset_t m_previousMask{};
    struct sigaction m_previousSigpipe {};
    int m_signalFd = -1;
    int m_wakeFd = -1;  // eventfd: ends the watching thread
    std::thread m_thread;
};
