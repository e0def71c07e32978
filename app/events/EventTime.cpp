/*
 * Turns the program clock into event times. An event's time is the wall clock read at an anchor,
 * plus the whole seconds of ticks since, with the tick's millisecond remainder as the fraction.
 * Now anchors again, and prints the fresh wall time with .000, when the offset from UTC changes or
 * the computed second strays more than kDriftAllowedSeconds from the wall clock.
 */
#include "app/events/EventTime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using std::chrono::sys_seconds;

// Ignores utcOffsetMinutes, so both sides of the drift comparison count local seconds on one
// scale.
sys_seconds SecondsOf(const platform::LocalTime& time) {
    using namespace std::chrono;
    const sys_days day = year_month_day{year{time.year}, month{static_cast<unsigned>(time.month)},
                                        std::chrono::day{static_cast<unsigned>(time.day)}};
    return day + hours{time.hour} + minutes{time.minute} + seconds{time.second};
}

platform::LocalTime LocalTimeOf(sys_seconds when, int utcOffsetMinutes) {
    using namespace std::chrono;
    const sys_days day = floor<days>(when);
    const year_month_day ymd{day};
    // Splits the time since that day's midnight into hours, minutes and seconds.
    const hh_mm_ss<seconds> hms{when - day};
    return platform::LocalTime{static_cast<int>(ymd.year()),
                               static_cast<int>(static_cast<unsigned>(ymd.month())),
                               static_cast<int>(static_cast<unsigned>(ymd.day())),
                               static_cast<int>(hms.hours().count()),
                               static_cast<int>(hms.minutes().count()),
                               static_cast<int>(hms.seconds().count()),
                               utcOffsetMinutes};
}

// The wall clock may read a second on either side of the ticks' count.
constexpr long long kDriftAllowedSeconds = 2;

}  // namespace

std::string EventTimeText(const platform::LocalTime& time, uint32_t extraMs) {
    const int offset = std::abs(time.utcOffsetMinutes);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03u%c%02d:%02d", time.year, time.month, time.day,
                  time.hour, time.minute, time.second, extraMs % 1000, time.utcOffsetMinutes < 0 ? '-' : '+',
                  offset / 60, offset % 60);
    return text;
}

EventClock::EventClock() { Anchor(); }

void EventClock::Anchor() {
    m_anchorTick = platform::GetTickCount();
    m_anchorTime = platform::CurrentClock().GetLocalTime();
}

std::string EventClock::Now() {
    // Unsigned subtraction: anchor tick 4294967000 and now 500 give 796 ms.
    const uint32_t elapsedMs = platform::GetTickCount() - m_anchorTick;  // right across a wrap
    const platform::LocalTime wall = platform::CurrentClock().GetLocalTime();
    sys_seconds when = SecondsOf(m_anchorTime) + std::chrono::seconds{elapsedMs / 1000};
    // Example: anchor 09:30:05, elapsedMs 3250, so when is 09:30:08. With the wall at 09:30:09 the
    // drift is 1, inside the allowance, and the result is 09:30:08.250.
    const long long drift = (SecondsOf(wall) - when).count();
    if (wall.utcOffsetMinutes != m_anchorTime.utcOffsetMinutes || drift > kDriftAllowedSeconds ||
        drift < -kDriftAllowedSeconds) {
        Anchor();
        return EventTimeText(m_anchorTime, 0);
    }
    return EventTimeText(LocalTimeOf(when, m_anchorTime.utcOffsetMinutes), elapsedMs % 1000);
}
