/*
 * Runs a simulated time that moves only when every participating thread waits. Sleep and Wait
 * register a Waiter (a predicate and a deadline) in m_waiters under m_mutex, and the last thread
 * to wait calls AdvanceIfAllWaiting. That call either wakes threads whose condition already holds
 * or jumps m_now to the earliest deadline. GetTickCount and GetLocalTime derive from m_now, the
 * latter counting from the local time set at m_localBase. AddThread and RemoveThread change how
 * many threads must wait before time may move.
 */
#include "platform/VirtualClock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform {

namespace {
constexpr uint64_t kNoDeadline = std::numeric_limits<uint64_t>::max();
constexpr std::chrono::milliseconds kLostWakeUpRecheck{200};
}  // namespace

VirtualClock::VirtualClock(uint32_t startTick, LocalTime local) : m_startTick(startTick), m_local(local) {}

VirtualClock::~VirtualClock() = default;

uint32_t VirtualClock::GetTickCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Example: startTick 0xFFFFFFF0 with m_now 0x20 gives 0x10 after the 32-bit cast.
    return static_cast<uint32_t>(m_startTick + m_now);  // wraps like the system tick
}

uint64_t VirtualClock::ElapsedMs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

void VirtualClock::Sleep(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A predicate that is never true makes this wait end only at its deadline, after the other
    // threads have had their chance to run.
    const std::function<bool()> never = [] { return false; };
    Wait(lock, never, ms);
}

LocalTime VirtualClock::GetLocalTime() {
    using namespace std::chrono;
    std::lock_guard<std::mutex> lock(m_mutex);
    const sys_days day = year_month_day{year{m_local.year}, month{static_cast<unsigned>(m_local.month)},
                                        std::chrono::day{static_cast<unsigned>(m_local.day)}};
    const sys_seconds start = day + hours{m_local.hour} + minutes{m_local.minute} + seconds{m_local.second};
    // Only whole seconds since SetLocalTime count: 09:30:00 plus 90500 ms gives 09:31:30. Passing
    // through sys_days carries the result across midnight and across the ends of months and years.
    const sys_seconds now = start + seconds{static_cast<long long>((m_now - m_localBase) / 1000)};
    const sys_days nowDay = floor<days>(now);
    const year_month_day ymd{nowDay};
    const hh_mm_ss<seconds> hms{now - nowDay};
    return LocalTime{static_cast<int>(ymd.year()),
                     static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())),
                     static_cast<int>(hms.hours().count()),
                     static_cast<int>(hms.minutes().count()),
                     static_cast<int>(hms.seconds().count()),
                     m_local.utcOffsetMinutes};
}

void VirtualClock::SetLocalTime(const LocalTime& local) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_local = local;
    m_localBase = m_now;
}

bool VirtualClock::Wait(std::unique_lock<std::mutex>& held, const std::function<bool()>& ready, uint32_t timeoutMs) {
    const uint64_t deadline = timeoutMs == kInfinite ? kNoDeadline : m_now + timeoutMs;
    // A list keeps `self` valid while other waiters are added and removed. The predicate is held
    // by pointer, so AdvanceIfAllWaiting may call it from another thread, always under m_mutex.
    auto self = m_waiters.insert(m_waiters.end(), Waiter{&ready, deadline});
    bool result = false;
    for (;;) {
        if (ready()) {
            result = true;
            break;
        }
        if (m_now >= deadline) break;
        AdvanceIfAllWaiting();
        // The advance just made may have reached this waiter's own deadline or met its condition,
        // and no notification would come for that, so the loop checks again before sleeping.
        if (ready() || m_now >= deadline) continue;
        // Bounded in real time: a wake-up that the platform's condition
        // variable loses (seen under wine on a loaded machine) then costs a
        // moment, not a hung test. Virtual time still moves only above, and a
        // lost wake-up is reported, so that one of our own stays visible.
        if (m_cv.wait_for(held, kLostWakeUpRecheck) == std::cv_status::timeout && ready()) {
            std::fprintf(stderr, "virtual clock: a wake-up was lost; the waiter found its condition met\n");
        }
    }
    m_waiters.erase(self);
    return result;
}

void VirtualClock::AdvanceIfAllWaiting() {
    // A participant that is not waiting may still act, so time must not move yet.
    if (static_cast<int>(m_waiters.size()) < m_participants) return;
    uint64_t earliest = kNoDeadline;
    for (const Waiter& waiter : m_waiters) {
        if ((*waiter.ready)() || waiter.deadline <= m_now) {
            m_cv.notify_all();  // somebody can run: no time passes
            return;
        }
        if (waiter.deadline < earliest) earliest = waiter.deadline;
    }
    if (earliest == kNoDeadline) {
        std::fprintf(stderr, "virtual clock: every thread waits without limit (deadlock)\n");
        std::abort();
    }
    // Jumps straight to the earliest deadline: with deadlines at 250 and 400 and m_now at 100,
    // m_now becomes 250, that waiter times out, and the other keeps waiting.
    m_now = earliest;
    m_cv.notify_all();
}

void VirtualClock::AddThread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_participants;
}

void VirtualClock::RemoveThread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_participants;
    // The leaving thread may have been the only one not waiting; without this check the rest could
    // wait forever with time never moving.
    if (!m_waiters.empty()) AdvanceIfAllWaiting();
}

}  // namespace platform
