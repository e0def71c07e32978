// BlinkLED: bit 0x20 of the LED byte at SPI register 0xFA, the other bits
// written back as read; Close switches a running blink off.
#include "device/tests/SimDeviceFixture.h"

namespace device_test {
namespace {

class BlinkLedTest : public SimDeviceTest {};

// Each case gives the LED byte before and after. Starting sets 0x20 (0xC5 becomes 0xE5), and
// stopping clears it (0xFF becomes 0xDF). When the bit already has the wanted value, no SPIW goes
// out.
TEST_F(BlinkLedTest, ChangesOnlyTheBlinkBitAndWritesOnlyWhenItChanges) {
    struct Case {
        bool start;
        uint8_t ledBefore;
        uint8_t ledAfter;
        bool writes;
    };
    const Case cases[] = {
        {true, 0x00, 0x20, true},  {true, 0xC5, 0xE5, true},  {true, 0x20, 0x20, false},  {true, 0xFF, 0xFF, false},
        {false, 0x20, 0x00, true}, {false, 0xFF, 0xDF, true}, {false, 0x00, 0x00, false}, {false, 0xDF, 0xDF, false},
    };
    OpenBox();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " on " + std::to_string(c.ledBefore));
        box->SetLedByte(c.ledBefore);
        // Clearing the received reports for each case makes the counts below cover only this call:
        // one SPIR every time, plus one SPIW when the byte changes.
        box->ClearReceivedReports();
        EXPECT_TRUE(device->BlinkLED(c.start));
        EXPECT_EQ(box->LedByte(), c.ledAfter);
        EXPECT_EQ(Received(kCodeSPIR).size(), 1u);
        EXPECT_EQ(Received(kCodeSPIW).size(), c.writes ? 1u : 0u);
        EXPECT_EQ(box->ReceivedReports().size(), c.writes ? 2u : 1u);
        EXPECT_EQ(LastMessage(), c.start ? L"BlinkLED start" : L"BlinkLED stop");
    }
}

// A SPIR with no answer leaves the byte unknown, so BlinkLED writes nothing but still returns
// true. The log shows the start line followed by the timeout error.
TEST_F(BlinkLedTest, AFailedReadWritesNothingAndStillSucceeds) {
    OpenBox();
    box->AddFault(sim::Fault{.code = kCodeSPIR, .kind = sim::FaultKind::NoAnswer});
    box->SetLedByte(0x01);
    EXPECT_TRUE(device->BlinkLED(true));
    EXPECT_EQ(box->LedByte(), 0x01);
    EXPECT_TRUE(Received(kCodeSPIW).empty());
    const auto log = Log();
    EXPECT_EQ(log[log.size() - 2], L"BlinkLED start");
    EXPECT_EQ(log.back(), L"Error: SPIR(command timeout)");
}

// 0x81 with the blink bit set is 0xA1, and Close clears it back to 0x81, logging the stop before
// its own Close line. A second Open and Close sends nothing, because the first Close lowered the
// blink flag.
TEST_F(BlinkLedTest, CloseStopsARunningBlinkOnce) {
    OpenBox();
    box->SetLedByte(0x81);
    ASSERT_TRUE(device->BlinkLED(true));
    ASSERT_EQ(box->LedByte(), 0xA1);
    device->Close();
    EXPECT_EQ(box->LedByte(), 0x81);
    const auto log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], L"BlinkLED stop");  // before the handles go
    EXPECT_EQ(log.back(), L"Close " + device->GetDevicePath());

    box->ClearReceivedReports();
    ASSERT_EQ(device->Open(), S_OK);
    device->Close();  // the blink flag is down: no SPI command
    EXPECT_TRUE(box->ReceivedReports().empty());
    EXPECT_EQ(CountOf(Log(), L"BlinkLED stop"), 1u);
}

// BlinkLED(false) leaves the flag down, so Close has no blink to stop and sends no report.
TEST_F(BlinkLedTest, CloseWithoutABlinkSendsNoSpiCommand) {
    OpenBox();
    ASSERT_TRUE(device->BlinkLED(false));
    box->ClearReceivedReports();
    device->Close();
    EXPECT_TRUE(box->ReceivedReports().empty());
}

// On a box with another product ID, BlinkLED fails both ways with no report and no log line, and
// the flag never goes up.
TEST_F(BlinkLedTest, AnotherModelIsLeftAloneWithoutALogLine) {
    sim::BoxConfig config;
    config.productId = kSiblingProductIdC;
    OpenBox(config);
    const size_t lines = Log().size();
    EXPECT_FALSE(device->BlinkLED(true));
    EXPECT_FALSE(device->BlinkLED(false));
    EXPECT_TRUE(box->ReceivedReports().empty());
    EXPECT_EQ(Log().size(), lines);
    device->Close();  // the flag stayed down: Close sends nothing either
    EXPECT_TRUE(box->ReceivedReports().empty());
}

}  // namespace
}  // namespace device_test
