// The real clock: steady_clock for the tick and every wait, the C library's
// local time for log stamps.
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/Clock.h"

namespace platform {

namespace {

class SystemClock final : public Clock {
public:
    uint32_t GetTickCount() override {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
        return static_cast<uint32_t>(ms.count());
    }

    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    LocalTime GetLocalTime() override {
        const std::time_t now = std::time(nullptr);
        std::tm parts{};
        localtime_r(&now, &parts);
        return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                         parts.tm_hour,        parts.tm_min,     parts.tm_sec};
    }

    std::mutex& Mutex() override { return m_mutex; }

    bool Wait(std::unique_lock<std::mutex>& held, const std::function<bool()>& ready, uint32_t timeoutMs) override {
        if (timeoutMs == kInfinite) {
            m_cv.wait(held, ready);
            return true;
        }
        return m_cv.wait_for(held, std::chrono::milliseconds(timeoutMs), ready);
    }

    void NotifyAll() override { m_cv.notify_all(); }
    void AddThread() override {}
    void RemoveThread() override {}

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

std::atomic<Clock*> g_current{nullptr};

}  // namespace

Clock& RealClock() {
    static SystemClock clock;
    return clock;
}

Clock& CurrentClock() {
    Clock* clock = g_current.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : RealClock();
}

void SetCurrentClock(Clock* clock) { g_current.store(clock, std::memory_order_release); }

}  // namespace platform
