// Sequence numbers: one 8-bit counter per device, taken by every request, and
// the only thing that ties an answer to its request.
#include "device/tests/SimDeviceFixture.h"

namespace device_test {
namespace {

class SequenceTest : public SimDeviceTest {
protected:
    // Advances the counter to `value` with requests the box answers.
    void RunCounterTo(uint8_t value) {
        uint32_t version = 0;
        while (device->GetSeqNo() != value) ASSERT_TRUE(device->ReadVersion(version));
        box->ClearReceivedReports();
    }
};

TEST_F(SequenceTest, CounterWrapsFrom255ToZeroAndTheAnswerTo255IsAccepted) {
    OpenBox();
    RunCounterTo(255);
    uint32_t version = 0;
    ASSERT_TRUE(device->ReadVersion(version));
    EXPECT_EQ(device->GetSeqNo(), 0);
    ASSERT_TRUE(device->ReadVersion(version));
    const auto received = Received(kCodeVER);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0][2], 255);
    EXPECT_EQ(received[1][2], 0);
    EXPECT_EQ(CountOf(Log(), L"Error: VER(seqno mismatch)"), 0u);
}

TEST_F(SequenceTest, AFailedWriteStillUsesUpItsNumber) {
    OpenBox();
    box->AddFault(sim::Fault{.code = kCodeIICW, .kind = sim::FaultKind::WriteFailure});
    EXPECT_FALSE(device->I2cWrite(16, 1));
    EXPECT_EQ(device->GetSeqNo(), 1);
    uint32_t version = 0;
    ASSERT_TRUE(device->ReadVersion(version));
    const auto received = box->ReceivedReports();  // the failed write never reached the box
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0][2], 1);
}

TEST_F(SequenceTest, TheCounterRunsOnAcrossCloseAndOpen) {
    OpenBox();
    uint32_t version = 0;
    ASSERT_TRUE(device->ReadVersion(version));
    ASSERT_TRUE(device->ReadVersion(version));
    device->Close();
    ASSERT_EQ(device->Open(), S_OK);
    ASSERT_TRUE(device->ReadVersion(version));
    EXPECT_EQ(Received(kCodeVER).back()[2], 2);
}

TEST_F(SequenceTest, AnAnswerWithAnotherNumberIsRefused) {
    OpenBox();
    box->AddFault(sim::Fault{.code = kCodeGPIOR, .kind = sim::FaultKind::WrongSequence});
    uint32_t direction = 0xAA;
    uint32_t level = 0xBB;
    EXPECT_FALSE(device->GpioRead(direction, level));
    EXPECT_EQ(LastMessage(), L"Error: GPIOR(seqno mismatch)");
    EXPECT_EQ(direction, 0xAAu);
    EXPECT_EQ(level, 0xBBu);
    EXPECT_TRUE(device->GpioRead(direction, level));  // the next one is judged afresh
}

// The answer to the first request comes 400 ms late: it has timed out by then.
class LateAnswerTest : public SequenceTest {
protected:
    void SetUp() override {
        OpenBox();
        box->AddFault(
            sim::Fault{.code = kCodeIICR, .occurrence = 1, .kind = sim::FaultKind::LateAnswer, .delayMs = 400});
        box->SetI2cRegister(16, 0x5A);
        uint32_t value = 0;
        ASSERT_FALSE(device->I2cRead(0xA0, value));
        ASSERT_EQ(LastMessage(), L"Error: IICR(command timeout)");
        ASSERT_EQ(Now(), 300u);
    }
};

TEST_F(LateAnswerTest, ArrivingBeforeTheNextRequestItIsNotTakenForTheNextAnswer) {
    platform::Sleep(200);  // the late answer arrives at 400 ms and sets the IICR event
    box->SetI2cRegister(16, 0x6B);
    uint32_t value = 0;
    ASSERT_TRUE(device->I2cRead(0xA0, value));  // waits for its own answer
    EXPECT_EQ(value & 0xFF, 0x6Bu);
    EXPECT_EQ(CountOf(Log(), L"Error: IICR(seqno mismatch)"), 0u);
}

TEST_F(LateAnswerTest, ArrivingWhileTheNextRequestWaitsItFailsThatRequest) {
    // The second answer is late too, so the first one's arrival at 400 ms is
    // the only thing that wakes the second request.
    // (A fault counts the requests from when it is armed: this one is next.)
    box->AddFault(sim::Fault{.code = kCodeIICR, .occurrence = 1, .kind = sim::FaultKind::LateAnswer, .delayMs = 250});
    uint32_t value = 0xFEED;
    EXPECT_FALSE(device->I2cRead(0xA0, value));
    EXPECT_EQ(LastMessage(), L"Error: IICR(seqno mismatch)");
    EXPECT_EQ(value, 0xFEEDu);
    EXPECT_EQ(Now(), 400u);
}

}  // namespace
}  // namespace device_test
