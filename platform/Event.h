// A manual-reset event: unnamed, not signalled at creation. A set event stays
// set until Reset; waiting does not reset it. Built on the current clock's
// Wait, so its waits are virtual in tests.
#pragma once

#include <cstdint>

#include "platform/Clock.h"

namespace platform {

class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet();

    // Waits until the event is set or `timeoutMs` has passed; kInfinite waits
    // without limit. True when signalled, false on time-out.
    bool Wait(uint32_t timeoutMs);
    void Wait() { Wait(kInfinite); }

private:
    bool m_signalled = false;  // guarded by the current clock's Mutex()
};

}  // namespace platform
