// The virtual clock of the tests (contract in Clock.h).
//
// Participants: the thread that installs the clock counts as one; every thread
// started by a participant after AddThread counts until its RemoveThread.
// When every participant waits and none of their conditions holds, the clock
// jumps to the earliest deadline and wakes that waiter. When every participant
// waits without any deadline, nothing can ever happen again: the clock aborts
// the process with a message instead of letting a test hang.
#pragma once

#include <cstdint>
#include <list>

#include "platform/Clock.h"

namespace platform {

class VirtualClock final : public Clock {
public:
    // startTick: the first GetTickCount value (a test may start just below
    // 0xFFFFFFFF to prove wrap-around). The local time stays fixed at `local`
    // plus the elapsed seconds, always at `local`'s UTC offset (a fixed time
    // zone, no daylight saving); SetLocalTime fixes both anew.
    explicit VirtualClock(uint32_t startTick = 100000, LocalTime local = LocalTime{2026, 12, 17, 9, 30, 0});
    ~VirtualClock() override;

    uint32_t GetTickCount() override;
    void Sleep(uint32_t ms) override;
    LocalTime GetLocalTime() override;
    std::mutex& Mutex() override { return m_mutex; }
    bool Wait(std::unique_lock<std::mutex>& held, const std::function<bool()>& ready, uint32_t timeoutMs) override;
    void NotifyAll() override { m_cv.notify_all(); }
    void AddThread() override;
    void RemoveThread() override;

    // Milliseconds since the clock was created (64-bit, never wraps).
    uint64_t ElapsedMs();
    void SetLocalTime(const LocalTime& local);

private:
    struct Waiter {
        const std::function<bool()>* ready;
        uint64_t deadline;  // UINT64_MAX: none
    };
    void AdvanceIfAllWaiting();  // Mutex() held

    std::mutex m_mutex;
    std::condition_variable m_cv;
    uint64_t m_now = 0;
    uint32_t m_startTick;
    LocalTime m_local;
    uint64_t m_localBase = 0;  // m_now when m_local was true
    int m_participants = 1;
    std::list<Waiter> m_waiters;
};

// Installs a virtual clock as the current clock for a scope (tests).
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(uint32_t startTick = 100000) : m_clock(startTick) { SetCurrentClock(&m_clock); }
    ~ScopedVirtualClock() { SetCurrentClock(nullptr); }
    VirtualClock& operator*() { return m_clock; }
    VirtualClock* operator->() { return &m_clock; }

private:
    VirtualClock m_clock;
};

}  // namespace platform
