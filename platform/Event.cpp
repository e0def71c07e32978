/*
 * Keeps the event's flag under the current clock's Mutex. Set notifies the clock after changing
 * the flag, and Wait gives the clock a condition that reads the flag, so waits work alike on the
 * real and the virtual clock.
 */
#include "platform/Event.h"

namespace platform {

void Event::Set() {
    Clock& clock = CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    m_signalled = true;
    clock.NotifyAll();
}

void Event::Reset() {
    Clock& clock = CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    m_signalled = false;
}

bool Event::IsSet() {
    Clock& clock = CurrentClock();
    std::lock_guard<std::mutex> lock(clock.Mutex());
    return m_signalled;
}

bool Event::Wait(uint32_t timeoutMs) {
    Clock& clock = CurrentClock();
    std::unique_lock<std::mutex> lock(clock.Mutex());
    const std::function<bool()> ready = [this] { return m_signalled; };
    return clock.Wait(lock, ready, timeoutMs);
}

}  // namespace platform
