// The real clock: the system's tick and local time (platform/<os>/SystemTime),
// steady_clock for every wait.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "platform/SystemTime.h"

namespace platform {

namespace {

class SystemClock final : public Clock {
public:
    uint32_t GetTickCount() override { return SystemTickCount(); }

    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    LocalTime GetLocalTime() override { return SystemLocalTime(); }

    std::mutex& Mutex() override { return m_mutex; }

    // Wait expects `held` to lock Mutex(). With kInfinite it returns only once `ready` holds, so
    // true; otherwise it returns what `ready` says when the time runs out, so false means a
    // timeout.
    bool Wait(std::unique_lock<std::mutex>& held, const std::function<bool()>& ready, uint32_t timeoutMs) override {
        if (timeoutMs == kInfinite) {
            m_cv.wait(held, ready);
            return true;
        }
        return m_cv.wait_for(held, std::chrono::milliseconds(timeoutMs), ready);
    }

    void NotifyAll() override { m_cv.notify_all(); }
    // The real clock keeps no record of threads, so these two do nothing.
    void AddThread() override {}
    void RemoveThread() override {}

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// Null means the real clock is in use; SetCurrentClock changes it.
std::atomic<Clock*> g_current{nullptr};

}  // namespace

Clock& RealClock() {
    // A function-local static is built once, on the first call, even when several threads call at
    // once.
    static SystemClock clock;
    return clock;
}

Clock& CurrentClock() {
    Clock* clock = g_current.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : RealClock();
}

// A null pointer brings CurrentClock back to RealClock.
void SetCurrentClock(Clock* clock) { g_current.store(clock, std::memory_order_release); }

}  // namespace platform
