// Time for the whole system: the wrapping millisecond tick, Sleep, the local
// wall-clock time of log stamps, and the one waiting primitive on which every
// timed or untimed wait of the system is built (events, the simulated bus).
//
// Two clocks implement it:
//  - the real clock (steady_clock, the local time zone), used by the tool and
//    by benchmarks;
//  - the virtual clock (VirtualClock.h), used by tests. Threads that take part
//    register with it. A thread counts as waiting while it is inside Wait
//    (Sleep is a Wait that nothing ends early). Once every registered thread
//    waits and no waiter's condition holds, time jumps to the earliest
//    deadline. So a 300 ms time-out, a 15 s pause or the 60 s re-open limit
//    costs no real time and the outcome does not depend on machine speed.
//
// Rule for everything built on Wait: the state that a `ready` condition reads
// is changed only while Mutex() is held, followed by NotifyAll().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;  // a wait without limit

// A wall-clock reading and how far the local time zone was ahead of UTC then
// (minutes, negative west of Greenwich; daylight saving included).
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int utcOffsetMinutes = 0;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start; wraps from 0xFFFFFFFF to 0.
    virtual uint32_t GetTickCount() = 0;

    // Pauses the calling thread for `ms` milliseconds.
    virtual void Sleep(uint32_t ms) = 0;

    // The local wall-clock time, to the second, with its UTC offset.
    virtual LocalTime GetLocalTime() = 0;

    // The lock that guards every state a Wait condition reads.
    virtual std::mutex& Mutex() = 0;

    // With `held` locking Mutex(): blocks until ready() holds or `timeoutMs`
    // has passed (kInfinite: no limit). ready() is evaluated with Mutex() held,
    // possibly by other threads. Returns ready()'s final value: true when the
    // condition holds, false on time-out.
    virtual bool Wait(std::unique_lock<std::mutex>& held, const std::function<bool()>& ready, uint32_t timeoutMs) = 0;

    // Wakes the waiters after a change of state; call with Mutex() held.
    virtual void NotifyAll() = 0;

    // Thread participation (no-ops on the real clock). A thread that starts a
    // participating thread calls AddThread before starting it; that thread
    // calls RemoveThread as its last act.
    virtual void AddThread() = 0;
    virtual void RemoveThread() = 0;
};

// The process's clock: the real clock unless a test installed another.
Clock& CurrentClock();
void SetCurrentClock(Clock* clock);  // not owned; null restores the real clock
Clock& RealClock();

// Shorthands for the current clock.
inline uint32_t GetTickCount() { return CurrentClock().GetTickCount(); }
inline void Sleep(uint32_t ms) { CurrentClock().Sleep(ms); }

// Registers the calling thread's part for the lifetime of the guard: use at
// the top of a thread body whose starter called AddThread.
class ClockThreadExit {
public:
    ClockThreadExit() = default;
    ~ClockThreadExit() { CurrentClock().RemoveThread(); }
    ClockThreadExit(const ClockThreadExit&) = delete;
    ClockThreadExit& operator=(const ClockThreadExit&) = delete;
};

}  // namespace platform
