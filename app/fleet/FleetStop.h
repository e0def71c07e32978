// The stop of a run of several boxes: requested from any thread (the stop
// signals' watcher, a test), it wakes a run waiting on the clock at once.
// Passes that have not yet sent a request that changes their box see it
// just before that request and end with their box unchanged; the others
// finish.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

class FleetStop {
public:
    // `why`: what the run shows of it, e.g. "Received SIGINT". The first request counts.
    void Request(const std::string& why);
    bool Requested() const { return m_requested.load(); }
    const std::atomic<bool>& Flag() const { return m_requested; }
    std::string Why() const;

private:
    std::atomic<bool> m_requested{false};
    mutable std::mutex m_whyLock;
    std::string m_why;
};
