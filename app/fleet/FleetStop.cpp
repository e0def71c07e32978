/*
 * Records a stop. The first request keeps its why and raises the flag so that waiters on the clock
 * wake; every later request only reaches the repeat handler.
 */
#include "app/fleet/FleetStop.h"

#include "platform/Clock.h"

void FleetStop::Request(const std::string& why) {
    int number = 0;
    {
        std::lock_guard<std::mutex> lock(m_whyLock);
        if (m_why.empty()) m_why = why;
        number = ++m_requests;
    }
    if (number > 1) {
        std::lock_guard<std::mutex> lock(m_repeatLock);
        if (m_repeat) m_repeat(why, number);
        return;
    }
    platform::Clock& clock = platform::CurrentClock();
    // Raising the flag under the clock's mutex means a waiter that has just tested the flag cannot
    // miss this notification.
    std::lock_guard<std::mutex> lock(clock.Mutex());
    m_requested.store(true);
    clock.NotifyAll();
}

std::string FleetStop::Why() const {
    std::lock_guard<std::mutex> lock(m_whyLock);
    return m_why;
}

void FleetStop::OnRepeat(RepeatHandler handler) {
    std::lock_guard<std::mutex> lock(m_repeatLock);
    m_repeat = std::move(handler);
}
