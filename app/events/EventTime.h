// The time of an event: local wall-clock time to the millisecond with its
// offset from UTC, ISO 8601 ("2026-12-18T09:30:05.250+01:00"). The clock of
// the program (platform/Clock.h) tells the wall clock to the second and a
// millisecond tick; an event's time is the wall clock read at an anchor plus
// the ticks since, so that events of one second stay in order and a test on
// the virtual clock gets the same times on every run. The anchor is taken
// again when the wall clock moves away from it (a clock set, a change of
// daylight saving time).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Clock.h"

// "2026-12-18T09:30:05.250+01:00": `time` plus `extraMs` (below 1000).
std::string EventTimeText(const platform::LocalTime& time, uint32_t extraMs);

class EventClock {
public:
    // Anchored now, on the current clock.
    EventClock();
    // The time now. For one thread at a time.
    std::string Now();

private:
    void Anchor();
    platform::LocalTime m_anchorTime;
    uint32_t m_anchorTick = 0;
};
