// The bytes of every short request as the box receives them, and the answer
// fields each command reads back.
#include <functional>

#include "device/tests/SimDeviceFixture.h"

namespace device_test {
namespace {

// One table row: a lambda that issues exactly one command through CDevice, plus the bytes the
// simulated box must receive for it.
struct LayoutCase {
    const char* name;
    // Any outputs the command fills are locals of the lambda and are thrown away, because only the
    // request bytes are checked.
    std::function<bool(CDevice&)> send;
    // Expected in report byte 1.
    uint8_t code;
    std::vector<uint8_t> payload;  // bytes 3 onward; every later byte must be 0
};

// Empty fixture; OpenBox, box, device, Log, Now and the other helpers all come from SimDeviceTest.
class CommandLayoutTest : public SimDeviceTest {};

// The IICW rows show where the arguments land: the register goes in report byte 6 (16 becomes
// 0x10, 19 becomes 0x13) and the 32-bit value goes low byte first in bytes 11 to 14, so 0x12345601
// goes out as 01 56 34 12. GPIOW sends both of its words low byte first in the same way.
TEST_F(CommandLayoutTest, EveryRequestCarriesItsCodeSequenceAndPayload) {
    const LayoutCase cases[] = {
        {"VER",
         [](CDevice& d) {
             uint32_t v = 0;
             return d.ReadVersion(v);
         },
         16,
         {}},
        {"IICR",
         [](CDevice& d) {
             uint32_t v = 0;
             return d.I2cRead(0xA0, v);
         },
         1,
         {0x01, 0xA0, 0x01, 0x10, 0x00, 0x00, 0x00, 0x04}},
        {"IICW",
         [](CDevice& d) { return d.I2cWrite(16, 0x11); },
         2,
         {0x01, 0xA0, 0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x11, 0x00, 0x00, 0x00}},
        {"IICW high register",
         [](CDevice& d) { return d.I2cWrite(19, 0x12345601); },
         2,
         {0x01, 0xA0, 0x01, 0x13, 0x00, 0x00, 0x00, 0x01, 0x01, 0x56, 0x34, 0x12}},
        {"GPIOR",
         [](CDevice& d) {
             uint32_t a = 0, b = 0;
             return d.GpioRead(a, b);
         },
         6,
         {0x02}},
        {"GPIOW",
         [](CDevice& d) { return d.GpioWrite(0x04030201, 0x0D0C0B0A); },
         5,
         {0x02, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D}},
        {"SPIR",
         [](CDevice& d) {
             uint8_t v = 0;
             return d.SpiRead(v);
         },
         11,
         {0x00, 0xFA}},
        {"SPIW", [](CDevice& d) { return d.SpiWrite(0x5A); }, 10, {0x00, 0xFA, 0x5A}},
        {"RESET", [](CDevice& d) { return d.ResetMcu(); }, 15, {}},
    };
    OpenBox();
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the box's record for each case makes the size check below count only this
        // command's reports.
        box->ClearReceivedReports();
        // The sequence number is read before the send: the request must carry this value, and the
        // device must have advanced it by one afterwards.
        const uint8_t seq = device->GetSeqNo();
        ASSERT_TRUE(c.send(*device));
        const auto received = box->ReceivedReports();
        // Exactly one report per command, so the command makes no retry and sends no second
        // request.
        ASSERT_EQ(received.size(), 1u);
        const std::vector<uint8_t>& report = received[0];
        ASSERT_EQ(report.size(), kReportSize);
        EXPECT_EQ(report[0], 0);
        EXPECT_EQ(report[1], c.code);
        EXPECT_EQ(report[2], seq);
        // The expected tail is zero-filled and then overlaid with the case's payload, so any
        // nonzero byte past the payload fails the comparison. With an empty payload (VER, RESET),
        // the whole tail must be zero.
        std::vector<uint8_t> expected(kReportSize - 3, 0);
        std::copy(c.payload.begin(), c.payload.end(), expected.begin());
        EXPECT_EQ(std::vector<uint8_t>(report.begin() + 3, report.end()), expected);
        // The cast keeps the expectation in uint8_t, so a sequence number of 255 would be expected
        // to wrap to 0.
        EXPECT_EQ(device->GetSeqNo(), static_cast<uint8_t>(seq + 1));
    }
    // Across all the commands above, no line the box recorded may mention a refusal.
    for (const std::string& line : box->Protocol()) EXPECT_EQ(line.find("refused"), std::string::npos) << line;
}

TEST_F(CommandLayoutTest, RequestsAreAsLongAsTheOutputReport) {
    sim::BoxConfig config;
    // With a 65-byte output report the request is 65 bytes long: the length follows the configured
    // output report length, not kReportSize.
    config.outputReportLength = 65;
    config.inputReportLength = 65;
    OpenBox(config);
    uint32_t version = 0;
    ASSERT_TRUE(device->ReadVersion(version));
    ASSERT_EQ(box->ReceivedReports().size(), 1u);
    EXPECT_EQ(box->ReceivedReports()[0].size(), 65u);
}

TEST_F(CommandLayoutTest, AnswersAreReadFromTheirFields) {
    sim::BoxConfig config;
    config.mainVersion = 1002003;
    OpenBox(config);
    box->SetI2cRegister(16, 0x11);
    box->SetI2cRegister(17, 0x22);
    box->SetI2cRegister(18, 0x33);
    box->SetI2cRegister(19, 0x44);
    // The LED byte is what SpiRead returns and what SpiWrite replaces, as the checks below show.
    box->SetLedByte(0xC5);

    uint32_t version = 0;
    ASSERT_TRUE(device->ReadVersion(version));
    EXPECT_EQ(version, 1002003u);

    // The read at 0xA0 gathers registers 16 through 19 into one word, with register 19's byte
    // highest.
    uint32_t block = 0;
    ASSERT_TRUE(device->I2cRead(0xA0, block));
    EXPECT_EQ(block, 0x44332211u);  // register 16 in the low byte

    // GpioRead hands back what GpioWrite set, with the direction word first and the level word
    // second.
    ASSERT_TRUE(device->GpioWrite(0x0000F0F0, 0x00001234));
    uint32_t direction = 0;
    uint32_t level = 0;
    ASSERT_TRUE(device->GpioRead(direction, level));
    EXPECT_EQ(direction, 0x0000F0F0u);
    EXPECT_EQ(level, 0x00001234u);

    uint8_t led = 0;
    ASSERT_TRUE(device->SpiRead(led));
    EXPECT_EQ(led, 0xC5);
    ASSERT_TRUE(device->SpiWrite(0x3C));
    EXPECT_EQ(box->LedByte(), 0x3C);

    ASSERT_TRUE(device->I2cWrite(18, 0xABCDEF77));
    EXPECT_EQ(box->I2cRegister(18), 0x77);  // the low byte only
}

TEST_F(CommandLayoutTest, OutputsKeepTheirValuesWhenTheAnswerDoesNotCome) {
    OpenBox();
    // Only the first occurrence of each read command goes unanswered. The outputs below are preset
    // to distinct markers, so any write to them on failure would show.
    for (uint8_t code : {kCodeVER, kCodeIICR, kCodeGPIOR, kCodeSPIR}) {
        box->AddFault(sim::Fault{.code = code, .occurrence = 0, .kind = sim::FaultKind::NoAnswer});
    }
    uint32_t version = 0xDEAD;
    uint32_t value = 0xBEEF;
    uint32_t direction = 0x1111;
    uint32_t level = 0x2222;
    uint8_t led = 0x33;
    EXPECT_FALSE(device->ReadVersion(version));
    EXPECT_FALSE(device->I2cRead(0xA0, value));
    EXPECT_FALSE(device->GpioRead(direction, level));
    EXPECT_FALSE(device->SpiRead(led));
    EXPECT_EQ(version, 0xDEADu);
    EXPECT_EQ(value, 0xBEEFu);
    EXPECT_EQ(direction, 0x1111u);
    EXPECT_EQ(level, 0x2222u);
    EXPECT_EQ(led, 0x33);
    // Each timeout is logged once, under the command's own name.
    const auto log = Log();
    for (const wchar_t* line : {L"Error: VER(command timeout)", L"Error: IICR(command timeout)",
                                L"Error: GPIOR(command timeout)", L"Error: SPIR(command timeout)"}) {
        EXPECT_EQ(CountOf(log, line), 1u) << line;
    }
    // Now() starts at zero after OpenBox, as the RESET test below also relies on. The total
    // therefore leaves no room for a retry or extra waiting around the timeouts.
    EXPECT_EQ(Now(), 4u * kCommandTimeoutMs);  // each waits exactly its bound
}

TEST_F(CommandLayoutTest, EachCommandNamesItsOwnWriteFailure) {
    struct Case {
        std::function<bool(CDevice&)> send;
        uint8_t code;
        const wchar_t* message;
    };
    const Case cases[] = {
        {[](CDevice& d) {
             uint32_t v = 0;
             return d.ReadVersion(v);
         },
         16, L"Error: VER(writeReport)"},
        {[](CDevice& d) {
             uint32_t v = 0;
             return d.I2cRead(0xA0, v);
         },
         1, L"Error: IICR(writeReport)"},
        {[](CDevice& d) { return d.I2cWrite(16, 1); }, 2, L"Error: IICW(writeReport)"},
        {[](CDevice& d) {
             uint32_t a = 0, b = 0;
             return d.GpioRead(a, b);
         },
         6, L"Error: GPIOR(writeReport)"},
        {[](CDevice& d) { return d.GpioWrite(0, 0); }, 5, L"Error: GPIOW(writeReport)"},
        {[](CDevice& d) {
             uint8_t v = 0;
             return d.SpiRead(v);
         },
         11, L"Error: SPIR(writeReport)"},
        {[](CDevice& d) { return d.SpiWrite(0); }, 10, L"Error: SPIW(writeReport)"},
        {[](CDevice& d) { return d.ResetMcu(); }, 15, L"Error: RESET(writeReport)"},
    };
    OpenBox();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.message));
        // Each case adds a fault only for its own code, so the faults of earlier cases do not
        // affect later commands.
        box->AddFault(sim::Fault{.code = c.code, .kind = sim::FaultKind::WriteFailure});
        const uint64_t before = Now();
        EXPECT_FALSE(c.send(*device));
        EXPECT_EQ(LastMessage(), c.message);
        // A failed write returns at once instead of waiting for an answer that cannot come.
        EXPECT_EQ(Now(), before);  // nothing is waited for
    }
}

TEST_F(CommandLayoutTest, ResetSucceedsOnTheWriteAloneEvenIfTheBoxNeverReturns) {
    OpenBox();
    // With NoReturn the box takes the RESET and leaves the bus. ResetMcu still reports success
    // from the write alone: the clock stays at 0, and OnBus turning false shows the box really
    // went away.
    box->AddFault(sim::Fault{.code = kCodeRESET, .kind = sim::FaultKind::NoReturn});
    EXPECT_TRUE(device->ResetMcu());
    EXPECT_EQ(LastMessage(), L"Reset uCOM");
    EXPECT_EQ(Now(), 0u);
    EXPECT_FALSE(box->OnBus());
}

TEST_F(CommandLayoutTest, CommandsOnAClosedDeviceFailAtTheWrite) {
    // AddBox without OpenBox leaves the device closed.
    AddBox();
    uint32_t version = 7;
    EXPECT_FALSE(device->ReadVersion(version));
    EXPECT_EQ(LastMessage(), L"Error: VER(writeReport)");
    EXPECT_EQ(version, 7u);
    // The sequence number is taken before the write fails, so it goes from 0 to 1 even though
    // nothing reached the box.
    EXPECT_EQ(device->GetSeqNo(), 1);  // the number was taken all the same
    // A hand-built report with only byte 1 set; writeReport on a closed device fails on its own,
    // and the box receives nothing from either path.
    const uint8_t report[kReportSize] = {0, kCodeVER};
    EXPECT_FALSE(device->writeReport(report));
    EXPECT_TRUE(box->ReceivedReports().empty());
}

}  // namespace
}  // namespace device_test
