// The event stream's parts on the virtual clock: the time of an event, the
// escaping of a box's strings, the throttle of stage-progress, the check
// event of --doctor.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/cli/tests/TextChecks.h"
#include "app/events/EventStream.h"
#include "app/events/EventTime.h"
#include "app/events/PassEvents.h"
#include "app/events/StageThrottle.h"
#include "app/events/tests/JsonLineCheck.h"
#include "app/terminal/tests/StalledOutput.h"
#include "device/IDeviceUpdateCB.h"
#include "platform/VirtualClock.h"

namespace {

// Counts the lines that hold `part` somewhere, not its occurrences: a line that holds it twice
// counts once.
size_t CountOf(const std::vector<std::string>& lines, const std::string& part) {
    size_t count = 0;
    for (const std::string& line : lines) count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

// The last field of `start` is the offset from UTC in minutes, as the rows show: 60 gives +01:00,
// 0 gives +00:00 and -330 gives -05:30.
struct TimeRow {
    platform::LocalTime start;
    uint32_t afterMs;
    const char* expected;
};

class EventTimeTest : public ::testing::TestWithParam<TimeRow> {};

// The EventClock is made after the local time is set, so only the sleep moves it: 09:30:00 plus
// 1234 ms gives 09:30:01.234.
TEST_P(EventTimeTest, IsTheWallClockToTheMillisecondWithItsOffset) {
    platform::ScopedVirtualClock clock;
    clock->SetLocalTime(GetParam().start);
    EventClock events;
    platform::Sleep(GetParam().afterMs);
    EXPECT_EQ(events.Now(), GetParam().expected);
}

// The third row carries into the next minute, 08:00:59 plus 1001 ms giving 08:01:00.001; the last
// carries through the day, the month and the year, 23:59:59 plus 2500 ms giving 00:00:01.500 of
// the next year.
INSTANTIATE_TEST_SUITE_P(Rows, EventTimeTest,
                         ::testing::Values(TimeRow{{2026, 12, 18, 9, 30, 0, 60}, 1234, "2026-12-18T09:30:01.234+01:00"},
                                           TimeRow{{2026, 12, 18, 4, 5, 6, 0}, 123, "2026-12-18T04:05:06.123+00:00"},
                                           TimeRow{{2026, 7, 1, 8, 0, 59, -330}, 1001, "2026-07-01T08:01:00.001-05:30"},
                                           // Across midnight and the end of a year.
                                           TimeRow{
                                               {2026, 12, 31, 23, 59, 59, 60}, 2500, "2027-01-01T00:00:01.500+01:00"}));

// The same EventClock outlives a jump of the wall clock back by an hour with a new offset of 0,
// and Now then gives the new wall time, not the old one moved on by the sleep.
TEST(EventClockTest, FollowsTheWallClockWhenItIsSet) {
    platform::ScopedVirtualClock clock;
    clock->SetLocalTime({2026, 12, 18, 9, 30, 0, 60});
    EventClock events;
    platform::Sleep(500);
    EXPECT_EQ(events.Now(), "2026-12-18T09:30:00.500+01:00");
    // Daylight saving time ends, or the clock is set: the events follow.
    clock->SetLocalTime({2026, 12, 18, 8, 30, 0, 0});
    platform::Sleep(250);
    const std::string now = events.Now();
    // Only the time down to the second and the offset are checked, so the milliseconds after the
    // second setting are left open.
    EXPECT_EQ(now.substr(0, 19), "2026-12-18T08:30:00") << now;
    EXPECT_EQ(now.substr(now.size() - 6), "+00:00") << now;
}

// The lines are read only after the block that holds the stream has ended.
TEST(EventStreamTest, EachEventIsOneLineOfJsonWithTheCommonFieldsFirst) {
    platform::ScopedVirtualClock clock;
    clock->SetLocalTime({2026, 12, 18, 9, 30, 0, 60});
    std::ostringstream out;
    {
        EventStream events(out);
        events.Emit("run-started");
        events.Emit("status", EventBox{"SN0001", ""}, JsonFields().Text("text", "Updating FPGA.\nsecond line"));
    }
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 2U) << out.str();
    EXPECT_EQ(lines[0], R"({"schema": 1, "event": "run-started", "time": "2026-12-18T09:30:00.000+01:00"})");
    EXPECT_EQ(lines[1], R"({"schema": 1, "event": "status", "time": "2026-12-18T09:30:00.000+01:00", )"
                        R"("serial": "SN0001", "port": null, "text": "Updating FPGA.\u000asecond line"})");
    // Each line must also pass the strict whole-line check, not only hold the expected text.
    for (const std::string& line : lines) EXPECT_TRUE(JsonLineCheck::IsObject(line)) << line;
}

// A box's strings come from outside: whatever bytes they hold, the line stays
// one line of valid JSON in UTF-8.
struct EscapeRow {
    // The row's serial is given as both the serial and the port of the box, so both fields must
    // carry the same escaped text.
    std::string serial;
    const char* shown;  // as the line must carry it
};

class EventEscapeTest : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(EventEscapeTest, KeepsTheLineValid) {
    platform::ScopedVirtualClock clock;
    std::ostringstream out;
    {
        EventStream events(out);
        events.Emit("box-seen", EventBox{GetParam().serial, GetParam().serial}, JsonFields());
    }
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 1U) << out.str();
    EXPECT_TRUE(JsonLineCheck::IsObject(lines[0])) << lines[0];
    EXPECT_NE(lines[0].find(std::string("\"serial\": ") + GetParam().shown), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(std::string("\"port\": ") + GetParam().shown), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Rows, EventEscapeTest,
                         ::testing::Values(EscapeRow{"SN\"1\\", R"("SN\"1\\")"},
                                           EscapeRow{"SN\x1b[2J\r\n", R"("SN\u001b[2J\u000d\u000a")"},
                                           EscapeRow{"SN\x7f", R"("SN\u007f")"},
                                           // Ill-formed UTF-8: one U+FFFD each.
                                           EscapeRow{"SN\xff", "\"SN\xEF\xBF\xBD\""},
                                           EscapeRow{"SN\xC3", "\"SN\xEF\xBF\xBD\""},
                                           EscapeRow{"Z\xC3\xA4hler", "\"Z\xC3\xA4hler\""}));

// The first check has no box, so the line has no serial or port field at all, not even null; the
// second puts the box's fields before the check's, and its empty fix is written as null.
TEST(EventStreamTest, ACheckIsOneCall) {
    platform::ScopedVirtualClock clock;
    std::ostringstream out;
    {
        EventStream events(out);
        events.EmitCheck("udev-rule", "blocks", "no rule for the box", "install the rule");
        const EventBox box{"SN0001", "2"};
        events.EmitCheck("box-opens", "ok", "it opens", "", &box);
    }
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[0].find(R"("event": "check")"), std::string::npos);
    EXPECT_NE(lines[0].find(R"("check": "udev-rule", "verdict": "blocks", "found": "no rule for the box", )"
                            R"("fix": "install the rule"})"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("serial"), std::string::npos);
    EXPECT_NE(lines[1].find(R"("serial": "SN0001", "port": "2", "check": "box-opens")"), std::string::npos);
    EXPECT_NE(lines[1].find(R"("fix": null})"), std::string::npos) << lines[1];
}

// A stage that reports a packet every 10 ms for 5 s: a few events a second,
// but always its start, the report that reaches its total and its end.
TEST(StageProgressThrottleTest, AtMostFourASecondButTheStartAndTheEnd) {
    platform::ScopedVirtualClock clock;
    std::ostringstream out;
    // Each report below adds 100 bytes, so 500 reports 10 ms apart span 5000 ms of virtual time,
    // and the last one equals the total.
    constexpr int32_t kTotal = 50000;
    {
        EventStream events(out);
        PassEvents pass(events, [] { return std::optional<EventBox>(EventBox{"SN0001", "1"}); });
        pass.OnStageProgress(PassStage::Fpga, update_progress::kStarted, kTotal);
        for (int32_t bytes = 100; bytes <= kTotal; bytes += 100) {
            platform::Sleep(10);
            pass.OnStageProgress(PassStage::Fpga, update_progress::kRunning, bytes);
        }
        pass.OnStageProgress(PassStage::Fpga, update_progress::kEnded, update_progress::kSucceeded);
    }
    const std::vector<std::string> lines = Lines(out.str());
    // 5 s of reports: at most one each 250 ms, and the start, the total and the end.
    EXPECT_LE(lines.size(), 5000 / kStageProgressIntervalMs + 3);
    // The lower bound is one line for each interval over the 5000 ms. The upper bound adds the
    // three lines let through at any pace: the start, the report that reaches the total and the
    // end.
    EXPECT_GE(lines.size(), 5000 / kStageProgressIntervalMs);
    ASSERT_GE(lines.size(), 3U);
    EXPECT_NE(lines.front().find(R"("state": "started", "bytes": 0, "total": 50000, "percent": 0)"), std::string::npos)
        << lines.front();
    // The report of 50000 is the line before the last, although it follows the previous line by
    // less than an interval; the end line repeats its bytes and percent, with the state succeeded
    // that kEnded carried in its value.
    EXPECT_NE(lines[lines.size() - 2].find(R"("state": "running", "bytes": 50000, "total": 50000, "percent": 100)"),
              std::string::npos)
        << lines[lines.size() - 2];
    EXPECT_NE(lines.back().find(R"("state": "succeeded", "bytes": 50000, "total": 50000, "percent": 100)"),
              std::string::npos)
        << lines.back();
    // Every line is a stage-progress event: nothing else is told to PassEvents here.
    EXPECT_EQ(CountOf(lines, "stage-progress"), lines.size());
}

TEST(StageProgressThrottleTest, EachBoxAndEachStageHasItsOwnPace) {
    StageThrottle throttle;
    // Take(state, value, tick): the start at tick 0 with a total of 1000 passes; running at 100 is
    // refused, since it is less than 250 ms after the last line; 250 passes; 499 is refused, since
    // it is 249 ms after 250.
    EXPECT_TRUE(throttle.Take(update_progress::kStarted, 1000, 0));
    EXPECT_FALSE(throttle.Take(update_progress::kRunning, 10, 100));
    EXPECT_TRUE(throttle.Take(update_progress::kRunning, 20, 250));
    EXPECT_FALSE(throttle.Take(update_progress::kRunning, 30, 499));
    // A value of 1000 equals the total that came with the start, so it passes at 500, sooner than
    // an interval after 250.
    EXPECT_TRUE(throttle.Take(update_progress::kRunning, 1000, 500));  // the total, at once
    EXPECT_TRUE(throttle.Take(update_progress::kEnded, update_progress::kFailed, 501));
    // The next stage starts at once, whatever the last one told.
    EXPECT_TRUE(throttle.Take(update_progress::kStarted, 500, 502));
    // The pace now counts from the new start at 502, so 503 is refused.
    EXPECT_FALSE(throttle.Take(update_progress::kRunning, 10, 503));
    // The tick wraps.
    StageThrottle wrapped;
    // Elapsed time is taken modulo 2^32: 0xFFFFFFF0 is 0xF0 = 240 ms after the start and is
    // refused, and 0x100 is 0x200 = 512 ms after it and passes.
    EXPECT_TRUE(wrapped.Take(update_progress::kStarted, 1000, 0xFFFFFF00u));
    EXPECT_FALSE(wrapped.Take(update_progress::kRunning, 10, 0xFFFFFFF0u));
    EXPECT_TRUE(wrapped.Take(update_progress::kRunning, 20, 0x00000100u));
}

// A reader that stops taking lines holds up the stream's printer only; what
// waits for it is bounded, and the reader learns how much it missed.
TEST(EventStreamTest, WhileTheReaderTakesNothingTheWaitingLinesAreBoundedAndTheLossIsTold) {
    // StalledOutput is a reader that takes the first line and then takes nothing more until
    // Release.
    StalledOutput stalled;
    {
        EventStream events(stalled.Stream());
        events.Emit("status", JsonFields().Text("text", "first"));
        stalled.WaitUntilPrinterWaits();  // the first line is taken; the rest wait
        const size_t beyond = 25;
        // The kMaxWaitingLines lines fill the waiting room, and the 25 lines beyond them are the
        // ones dropped.
        for (size_t i = 0; i < EventStream::kMaxWaitingLines + beyond; ++i) {
            events.Emit("status", JsonFields().Text("text", "line " + std::to_string(i)));
        }
        events.Emit("run-ended", JsonFields().Number("exitStatus", 0));
        // Count counts every status event emitted, kept or dropped: the first, the
        // kMaxWaitingLines that wait and the 25 lost.
        EXPECT_EQ(events.Count("status"), EventStream::kMaxWaitingLines + beyond + 1);
        stalled.Release();
        events.Finish();
        const std::vector<std::string> lines = Lines(stalled.Text());
        EXPECT_EQ(stalled.WritesOffThePrinter(), 0u);
        // The lines are the first, the kMaxWaitingLines that waited, one events-lost line and
        // run-ended; run-ended is emitted while the waiting room is full and still arrives, after
        // the loss line.
        ASSERT_EQ(lines.size(), 1 + EventStream::kMaxWaitingLines + 2);
        EXPECT_NE(lines[lines.size() - 2].find("\"event\": \"events-lost\""), std::string::npos);
        EXPECT_NE(lines[lines.size() - 2].find("\"lost\": " + std::to_string(beyond)), std::string::npos);
        EXPECT_NE(lines.back().find("\"event\": \"run-ended\""), std::string::npos);
        // lines[kMaxWaitingLines] is the last status kept, "line kMaxWaitingLines-1": the lines
        // that waited longest are kept and the later ones dropped.
        EXPECT_NE(
            lines[EventStream::kMaxWaitingLines].find("\"line " + std::to_string(EventStream::kMaxWaitingLines - 1)),
            std::string::npos);
        for (const std::string& line : lines) EXPECT_TRUE(JsonLineCheck::IsObject(line)) << line;
    }
}

}  // namespace
