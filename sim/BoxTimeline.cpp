#include "sim/BoxTimeline.h"

#include <algorithm>
#include <mutex>

#include "platform/Clock.h"

namespace sim {

namespace {
// Signed distance from `now` to `due`: ticks wrap, delays stay far below 2^31.
int32_t TicksUntil(uint32_t due, uint32_t now) { return static_cast<int32_t>(due - now); }
}  // namespace

BoxTimeline::BoxTimeline() {
    platform::CurrentClock().AddThread();
    m_thread = std::thread([this] { Run(); });
}

BoxTimeline::~BoxTimeline() {
    {
        platform::Clock& clock = platform::CurrentClock();
        std::lock_guard<std::mutex> lock(clock.Mutex());
        m_stop = true;
        clock.NotifyAll();
    }
    m_thread.join();
}

void BoxTimeline::Schedule(uint32_t delayMs, std::function<void()> action) {
    platform::Clock& clock = platform::CurrentClock();
    const uint32_t now = clock.GetTickCount();  // takes Mutex() itself
    std::lock_guard<std::mutex> lock(clock.Mutex());
    m_entries.push_back(Entry{now + delayMs, m_scheduled++, std::move(action)});
    clock.NotifyAll();
}

void BoxTimeline::Run() {
    platform::ClockThreadExit participation;
    platform::Clock& clock = platform::CurrentClock();
    std::unique_lock<std::mutex> lock(clock.Mutex());
    while (!m_stop) {
        // The tick is read without Mutex() (GetTickCount takes it). On the
        // virtual clock no time passes meanwhile: this thread is not waiting.
        lock.unlock();
        const uint32_t now = clock.GetTickCount();
        lock.lock();
        if (m_stop) break;

        std::vector<Entry> due;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (TicksUntil(it->due, now) <= 0) {
                due.push_back(std::move(*it));
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
        if (!due.empty()) {
            std::sort(due.begin(), due.end(), [now](const Entry& a, const Entry& b) {
                const int32_t da = TicksUntil(a.due, now), db = TicksUntil(b.due, now);
                return da != db ? da < db : a.order < b.order;
            });
            lock.unlock();  // actions take the box's lock, then Mutex()
            for (Entry& entry : due) entry.action();
            lock.lock();
            continue;
        }

        uint32_t timeoutMs = platform::kInfinite;
        for (const Entry& entry : m_entries) {
            timeoutMs = std::min(timeoutMs, static_cast<uint32_t>(TicksUntil(entry.due, now)));
        }
        const uint64_t seen = m_scheduled;
        const std::function<bool()> changed = [this, seen] { return m_stop || m_scheduled != seen; };
        clock.Wait(lock, changed, timeoutMs);
    }
}

}  // namespace sim
