// The stop of a run of several boxes: requested from any thread (the stop
// signals' watcher, a test), it wakes a run waiting on the clock at once.
// Passes that have not yet sent a request that changes their box see it
// just before that request and end with their box unchanged; the others
// finish. A request after the first changes nothing of that; a run may have
// it answered (OnRepeat), e.g. with what the stop still waits for.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class FleetStop {
public:
    // Called on the requesting thread for each request after the first, with
    // that request's why and its number (2 for the second).
    using RepeatHandler = std::function<void(const std::string& why, int number)>;

    // `why`: what the run shows of it, e.g. "Received SIGINT". The first request counts.
    void Request(const std::string& why);
    bool Requested() const { return m_requested.load(); }
    const std::atomic<bool>& Flag() const { return m_requested; }
    std::string Why() const;

    // From now on the requests after the first go to `handler` (empty: to
    // none). Returns once a handler that is running has returned: what it
    // uses may go then. The handler must not request a stop itself.
    void OnRepeat(RepeatHandler handler);

private:
    std::atomic<bool> m_requested{false};
    mutable std::mutex m_whyLock;
    std::string m_why;
    int m_requests = 0;       // guarded by m_whyLock
    std::mutex m_repeatLock;  // held while the handler runs, and to change it
    RepeatHandler m_repeat;
};
