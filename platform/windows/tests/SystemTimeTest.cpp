// The clock's readings on Windows: the tick is GetTickCount's and the local
// time GetLocalTime's, and the log's time stamp is made from them.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/SystemTime.h"
#include "platform/Text.h"
#include "platform/windows/WindowsApi.h"

namespace {

// Seconds since midnight of a day, for comparing readings a moment apart.
int SecondOfDay(int hour, int minute, int second) { return (hour * 60 + minute) * 60 + second; }

// The tick is bracketed by two GetTickCount readings, and the differences are taken from `before`
// as unsigned values so the check holds across the 32-bit wrap. For example, with before
// 0xFFFFFFF0, tick 0x5 and after 0x10, the check is 0x15 <= 0x20.
TEST(SystemTimeTest, TheTickIsGetTickCounts) {
    const DWORD before = ::GetTickCount();
    const uint32_t tick = platform::SystemTickCount();
    const DWORD after = ::GetTickCount();
    EXPECT_LE(static_cast<uint32_t>(tick - before), static_cast<uint32_t>(after - before));
    // RealClock's reading, taken a moment later, must be within a second of the tick; this is also
    // an unsigned difference, so a wrap in between does not break it.
    EXPECT_LT(platform::RealClock().GetTickCount() - tick, 1000u);
}

TEST(SystemTimeTest, TheLocalTimeIsGetLocalTimesToTheSecond) {
    SYSTEMTIME before{};
    ::GetLocalTime(&before);
    const platform::LocalTime now = platform::RealClock().GetLocalTime();
    SYSTEMTIME after{};
    ::GetLocalTime(&after);
    // If the day changes between the two readings, the seconds of the day would no longer be in
    // order, so the comparison below would mean nothing.
    if (before.wDay != after.wDay) GTEST_SKIP() << "midnight passed during the test";
    EXPECT_EQ(now.year, before.wYear);
    EXPECT_EQ(now.month, before.wMonth);
    EXPECT_EQ(now.day, before.wDay);
    // Comparing seconds of the day lets a reading that lies between before and after pass even
    // when a minute or hour rolls over, as with 10:59:59 <= 11:00:00.
    const int second = SecondOfDay(now.hour, now.minute, now.second);
    EXPECT_GE(second, SecondOfDay(before.wHour, before.wMinute, before.wSecond));
    EXPECT_LE(second, SecondOfDay(after.wHour, after.wMinute, after.wSecond));
}

TEST(SystemTimeTest, GivesTheLogStampItsFourDigitYearAndTwoDigitFields) {
    const platform::LocalTime now = platform::SystemLocalTime();
    const std::wstring stamp = platform::Format(L"%04d/%02d/%02d %02d:%02d:%02d", now.year, now.month, now.day,
                                                now.hour, now.minute, now.second);
    // The length is 19 only when each field fits its width; a five-digit year, for example, would
    // make it 20.
    ASSERT_EQ(stamp.size(), 19u) << platform::ToUtf8(stamp);
    EXPECT_GE(now.year, 2000);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.minute, 59);
    EXPECT_LE(now.second, 59);
}

}  // namespace
