// LogMessage: the timestamp, the message formatting and the 1000-line cap.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "device/Device.h"
#include "platform/VirtualClock.h"

namespace {

class DeviceLogTest : public ::testing::Test {
protected:
    std::unique_ptr<CDevice> MakeDevice() {
        return std::make_unique<CDevice>(L"ZEMKRUpdate", HidInterfaceDetail{L"path"}, HidAttributes{1, 2},
                                         HidCapabilities{128, 128}, L"SER");
    }
    // The stamps in these tests come from this clock, whose local time each test sets.
    platform::ScopedVirtualClock clock;
};

TEST_F(DeviceLogTest, LinesCarryTheLocalTimeWithFixedWidths) {
    struct Case {
        platform::LocalTime time;
        const wchar_t* stamp;
    };
    // Year 987 shows the four-digit zero padding, and midnight shows hours, minutes and seconds
    // each padded to two digits.
    const Case cases[] = {
        {{2026, 1, 2, 3, 4, 5}, L"[2026/01/02 03:04:05] "},
        {{987, 12, 31, 23, 59, 59}, L"[0987/12/31 23:59:59] "},
        {{2030, 10, 10, 0, 0, 0}, L"[2030/10/10 00:00:00] "},
    };
    for (const Case& c : cases) {
        clock->SetLocalTime(c.time);
        // Each case needs a fresh device, because the constructor writes its header line with the
        // clock's current time.
        auto device = MakeDevice();
        device->LogMessage(L"Open %s", std::wstring(L"p"));
        const auto lines = device->GetLogLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], std::wstring(c.stamp) + L"<< , SER, path >>");
        EXPECT_EQ(lines[1], std::wstring(c.stamp) + L"Open p");
    }
}

TEST_F(DeviceLogTest, TheStampFollowsTheClock) {
    clock->SetLocalTime({2026, 12, 17, 9, 30, 0});
    auto device = MakeDevice();
    // 61.5 seconds after 09:30:00 gives 09:31:01, because the stamp keeps whole seconds only.
    platform::Sleep(61500);
    device->LogMessage(L"later");
    EXPECT_EQ(device->GetLogLines().back(), L"[2026/12/17 09:31:01] later");
}

TEST_F(DeviceLogTest, MessagesAreFormattedAndKeepTheirLineFeed) {
    auto device = MakeDevice();
    device->LogMessage(L"%d%% of %9d, crc %08x, %s", 50, 1024, 0xBEEFu, std::wstring(L"x"));
    device->LogMessage(L"ends with a line feed\n");
    const auto lines = device->GetLogLines();
    // Offset 22 is the length of the stamp prefix, such as "[2026/01/02 03:04:05] ", so what
    // follows is the formatted message alone.
    EXPECT_EQ(lines[1].substr(22), L"50% of      1024, crc 0000beef, x");
    EXPECT_EQ(lines[2].substr(22), L"ends with a line feed\n");
}

TEST_F(DeviceLogTest, TheLogHoldsAtMostTheNewest1000Lines) {
    auto device = MakeDevice();  // line 1: the constructor's
    for (int i = 2; i <= 999; ++i) device->LogMessage(L"line %d", i);
    ASSERT_EQ(device->GetLogLines().size(), 999u);

    device->LogMessage(L"line %d", 1000);
    auto lines = device->GetLogLines();
    ASSERT_EQ(lines.size(), 1000u);  // nothing removed yet
    EXPECT_EQ(lines.front().substr(22), L"<< , SER, path >>");
    EXPECT_EQ(lines.back().substr(22), L"line 1000");

    device->LogMessage(L"line %d", 1001);
    lines = device->GetLogLines();
    ASSERT_EQ(lines.size(), 1000u);  // exactly the oldest gave way
    EXPECT_EQ(lines.front().substr(22), L"line 2");
    EXPECT_EQ(lines.back().substr(22), L"line 1001");
    EXPECT_EQ(CDevice::MaxLogLines, 1000u);
}

TEST_F(DeviceLogTest, ThreadsMayLogAtOnce) {
    auto device = MakeDevice();
    std::thread other([&] {
        for (int i = 0; i < 300; ++i) device->LogMessage(L"other %d", i);
    });
    for (int i = 0; i < 300; ++i) device->LogMessage(L"mine %d", i);
    other.join();
    // 300 lines from each thread plus the header make 601, so no line was lost when both appended
    // at once.
    EXPECT_EQ(device->GetLogLines().size(), 601u);
}

}  // namespace
