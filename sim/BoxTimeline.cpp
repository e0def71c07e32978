/*
 * Keeps delayed actions in a list guarded by the current clock's mutex and runs them either on its
 * own thread or on any caller of RunDue. Schedule stamps each entry with its due tick and a
 * running order number, then wakes the thread. Run loops: it calls RunDue, then waits until the
 * earliest due tick or until m_scheduled or m_stop changes. RunDue pulls the due entries out under
 * the mutex through TakeDue and runs them after releasing it, with m_running letting only one
 * runner through at a time.
 */
#include "sim/BoxTimeline.h"

#include <algorithm>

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
        // m_stop is set under the same mutex that the wait's predicate is checked under, so the
        // thread cannot miss the wake and sleep forever.
        m_stop = true;
        clock.NotifyAll();
    }
    m_thread.join();
}

void BoxTimeline::Schedule(uint32_t delayMs, std::function<void()> action) {
    platform::Clock& clock = platform::CurrentClock();
    const uint32_t now = clock.GetTickCount();  // takes Mutex() itself
    std::lock_guard<std::mutex> lock(clock.Mutex());
    // The sum may wrap: now 0xFFFFFF00 plus 512 gives 0x100, which TicksUntil still reads as 512
    // ticks ahead.
    m_entries.push_back(Entry{now + delayMs, m_scheduled++, std::move(action)});
    clock.NotifyAll();
}

std::vector<BoxTimeline::Entry> BoxTimeline::TakeDue(uint32_t now) {
    std::vector<Entry> due;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (TicksUntil(it->due, now) <= 0) {
            due.push_back(std::move(*it));
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    // Overdue entries come first, the most overdue earliest; entries due on the same tick keep
    // their scheduling order.
    std::sort(due.begin(), due.end(), [now](const Entry& a, const Entry& b) {
        const int32_t da = TicksUntil(a.due, now), db = TicksUntil(b.due, now);
        return da != db ? da < db : a.order < b.order;
    });
    return due;
}

void BoxTimeline::RunDue() {
    std::lock_guard<std::mutex> running(m_running);
    platform::Clock& clock = platform::CurrentClock();
    const uint32_t now = clock.GetTickCount();
    std::vector<Entry> due;
    {
        std::lock_guard<std::mutex> lock(clock.Mutex());
        if (m_stop) return;
        due = TakeDue(now);
    }
    // The actions run with the clock's mutex released, so an action may call Schedule or read the
    // tick without deadlocking.
    for (Entry& entry : due) entry.action();
}

void BoxTimeline::Run() {
    platform::ClockThreadExit participation;
    platform::Clock& clock = platform::CurrentClock();
    for (;;) {
        RunDue();
        // The tick is read without Mutex() (GetTickCount takes it). On the
        // virtual clock no time passes meanwhile: this thread is not waiting.
        const uint32_t now = clock.GetTickCount();
        std::unique_lock<std::mutex> lock(clock.Mutex());
        if (m_stop) return;
        uint32_t timeoutMs = platform::kInfinite;
        for (const Entry& entry : m_entries) {
            const int32_t until = TicksUntil(entry.due, now);
            // An overdue entry gives a timeout of 0, so the loop goes straight back to RunDue.
            timeoutMs = std::min(timeoutMs, static_cast<uint32_t>(std::max(until, 0)));
        }
        const uint64_t seen = m_scheduled;
        // A Schedule made during the wait raises m_scheduled past `seen` and ends the wait, so the
        // new entry's due tick is counted in the next timeout.
        const std::function<bool()> changed = [this, seen] { return m_stop || m_scheduled != seen; };
        clock.Wait(lock, changed, timeoutMs);
    }
}

}  // namespace sim
