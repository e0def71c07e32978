#include "app/fleet/FleetStop.h"

#include "platform/Clock.h"

void FleetStop::Request(const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(m_whyLock);
        if (m_why.empty()) m_why = why;
    }
    platform::Clock& clock = platform::CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    m_requested.store(true);
    clock.NotifyAll();
}

std::string FleetStop::Why() const {
    std::lock_guard<std::mutex> lock(m_whyLock);
    return m_why;
}
