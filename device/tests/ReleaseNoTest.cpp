// The release number block (I2C 0xA0, registers 16..19) and its GPIO pin.
#include "device/ReleaseNumber.h"
#include "device/tests/SimDeviceFixture.h"

namespace device_test {
namespace {

// Shared helpers for the release number tests; each test opens its own simulated box through the
// fixture before touching the device.
class ReleaseNoTest : public SimDeviceTest {
protected:
    // Reads four bytes of a report as a little-endian 32-bit value, so bytes F1 00 00 00 starting
    // at `at` give 0x000000F1.
    static uint32_t U32At(const std::vector<uint8_t>& report, size_t at) {
        return static_cast<uint32_t>(report[at]) | static_cast<uint32_t>(report[at + 1]) << 8 |
               static_cast<uint32_t>(report[at + 2]) << 16 | static_cast<uint32_t>(report[at + 3]) << 24;
    }
    // The success line of the release write must appear exactly once when `present` and not at all
    // otherwise, so a repeated line also fails.
    void ExpectSuccessLine(bool present) {
        EXPECT_EQ(CountOf(Log(), L"write release No : target=17, ver 1.0.1"), present ? 1u : 0u);
    }
};

// The release number and the mark of an update under way go the same way on
// the wire, with their own values, each with its own line in the log.
struct BlockWriteRow {
    const char* name;
    // Member function pointer invoked on the device through `.*` in the test, letting one test
    // body cover both writes.
    bool (CDevice::*write)();
    // Register 16 is the target, 17 the patch, 18 the minor and 19 the major, so {17, 1, 0, 1}
    // reads as target 17, version 1.0.1.
    std::vector<uint8_t> values;  // registers 16, 17, 18, 19
    const wchar_t* line;          // the log's last line
    const wchar_t* otherLine;     // the other's line, never logged
};

// Lets gtest print a row by its name instead of dumping the struct's bytes.
void PrintTo(const BlockWriteRow& row, std::ostream* out) { *out << row.name; }

class BlockWriteTest : public ReleaseNoTest, public ::testing::WithParamInterface<BlockWriteRow> {};

TEST_P(BlockWriteTest, WritesTheBlockWithThePinLowAndVerifiesIt) {
    const BlockWriteRow& row = GetParam();
    OpenBox();
    // Direction 0xF1 and level 0xA5 leave pin 0 high, so dropping it gives 0xA4 and raising it
    // again gives 0xA5; clearing the received reports keeps this setup's GPIOW out of the sequence
    // checked below.
    ASSERT_TRUE(device->GpioWrite(0x000000F1, 0x000000A5));
    box->ClearReceivedReports();

    EXPECT_TRUE(((*device).*row.write)());
    for (uint8_t reg = 16; reg <= 19; ++reg) EXPECT_EQ(box->I2cRegister(reg), row.values[reg - 16u]) << int(reg);
    EXPECT_EQ(LastMessage(), row.line);
    EXPECT_EQ(CountOf(Log(), row.otherLine), 0u);

    // GPIOR, GPIOW (pin low), 4 x IICW, GPIOR, GPIOW (pin high), IICR.
    const auto received = box->ReceivedReports();
    std::vector<uint8_t> codes;
    for (const auto& report : received) codes.push_back(report[1]);
    // By the routing codes, 6 is GPIOR, 5 GPIOW, 2 IICW and 1 IICR: the pin is read and lowered,
    // four registers written, the pin read and raised, then the block read back.
    EXPECT_EQ(codes, (std::vector<uint8_t>{6, 5, 2, 2, 2, 2, 6, 5, 1}));
    // Asserted after the code check so that a wrong sequence is reported first, and before the
    // indexing below, which needs all nine reports.
    ASSERT_EQ(received.size(), 9u);
    // In a GPIOW report the direction sits at bytes 4..7 and the level at bytes 8..11; the
    // direction is written back unchanged.
    EXPECT_EQ(U32At(received[1], 4), 0x000000F1u);  // direction as read
    EXPECT_EQ(U32At(received[1], 8), 0x000000A4u);  // pin 0 low
    EXPECT_EQ(U32At(received[7], 4), 0x000000F1u);
    EXPECT_EQ(U32At(received[7], 8), 0x000000A5u);  // pin 0 high again
    const uint32_t registers[] = {16, 17, 18, 19};
    for (size_t i = 0; i < 4; ++i) {
        // Each IICW carries its register number as a 32-bit value at byte 6 and its value at byte
        // 11, in register order 16 to 19.
        EXPECT_EQ(U32At(received[2 + i], 6), registers[i]);
        EXPECT_EQ(received[2 + i][11], row.values[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(ReleaseAndMark, BlockWriteTest,
                         ::testing::Values(BlockWriteRow{"ThisRelease",
                                                         &CDevice::WriteReleaseNo,
                                                         {17, 1, 0, 1},
                                                         L"write release No : target=17, ver 1.0.1",
                                                         L"mark update started : target=17, ver 0.0.0"},
                                           BlockWriteRow{"UnfinishedMark",
                                                         &CDevice::MarkUpdateUnfinished,
                                                         {17, 0, 0, 0},
                                                         L"mark update started : target=17, ver 0.0.0",
                                                         L"write release No : target=17, ver 1.0.1"}),
                         [](const ::testing::TestParamInfo<BlockWriteRow>& row) {
                             return std::string(row.param.name);
                         });

// The mark keeps the release's target with every version part zero, so a block holding it can
// never be taken for this release.
TEST_F(ReleaseNoTest, TheMarkValuesAreBelowEveryReleaseAndNotErasedMemory) {
    EXPECT_EQ(kUnfinishedUpdateMark.target, kReleaseTarget);
    EXPECT_EQ(kUnfinishedUpdateMark.major, 0);
    EXPECT_EQ(kUnfinishedUpdateMark.minor, 0);
    EXPECT_EQ(kUnfinishedUpdateMark.patch, 0);
    EXPECT_NE(kUnfinishedUpdateMark, kThisRelease);
}

// A mark that does not read back fails with its own line; it never claims
// the release written.
struct MarkFailureRow {
    const char* name;
    sim::Fault fault;
    const wchar_t* reason;  // the line before the mark's own; null: none
};

void PrintTo(const MarkFailureRow& row, std::ostream* out) { *out << row.name; }

class MarkFailureTest : public ReleaseNoTest, public ::testing::WithParamInterface<MarkFailureRow> {};

TEST_P(MarkFailureTest, FailsWithItsOwnLine) {
    OpenBox();
    // The block starts out holding this release, so a mark that is not applied still reads back as
    // 1.0.1.
    box->SetI2cRegister(16, kReleaseTarget);
    box->SetI2cRegister(17, kReleasePatch);
    box->SetI2cRegister(18, kReleaseMinor);
    box->SetI2cRegister(19, kReleaseMajor);
    box->AddFault(GetParam().fault);

    EXPECT_FALSE(device->MarkUpdateUnfinished());
    // All four writes go out before the read back decides the result.
    EXPECT_EQ(Received(kCodeIICW).size(), 4u);
    EXPECT_EQ(LastMessage(), L"mark update started : not read back");
    if (GetParam().reason != nullptr) {
        EXPECT_EQ(CountOf(Log(), GetParam().reason), 1u);
    }
    // A failed mark logs neither its own success line nor the release's.
    EXPECT_EQ(CountOf(Log(), L"mark update started : target=17, ver 0.0.0"), 0u);
    ExpectSuccessLine(false);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MarkFailureTest,
    ::testing::Values(MarkFailureRow{"ReadBackUnanswered",
                                     sim::Fault{.code = kCodeIICR, .kind = sim::FaultKind::NoAnswer},
                                     L"Error: IICR(command timeout)"},
                      // The patch register keeps the release's 1: the block reads 1.0.1 still.
                      MarkFailureRow{"PatchWriteNotApplied",
                                     sim::Fault{.code = kCodeIICW, .occurrence = 2, .kind = sim::FaultKind::NotApplied},
                                     nullptr}),
    [](const ::testing::TestParamInfo<MarkFailureRow>& row) { return std::string(row.param.name); });

TEST_F(ReleaseNoTest, ABlockThatAlreadyHoldsTheNumberIsWrittenAgain) {
    OpenBox();
    // Preloads 17, 1, 0, 1, the very release; the write still sends all four registers rather than
    // skipping an equal block.
    for (uint8_t reg = 16; reg <= 19; ++reg) box->SetI2cRegister(reg, reg == 16 ? 17 : (reg == 18 ? 0 : 1));
    EXPECT_TRUE(device->WriteReleaseNo());
    EXPECT_EQ(Received(kCodeIICW).size(), 4u);
}

// Register 17 starts at 2 and its write is lost, so the read back shows patch 2 instead of 1 and
// the write fails.
TEST_F(ReleaseNoTest, AReadBackWithAnotherPatchByteFails) {
    OpenBox();
    box->SetI2cRegister(17, 2);
    // The write of register 17 (the second IICW) never reaches the box.
    box->AddFault(sim::Fault{.code = kCodeIICW, .occurrence = 2, .kind = sim::FaultKind::WriteFailure});
    EXPECT_FALSE(device->WriteReleaseNo());
    EXPECT_EQ(box->I2cRegister(17), 2);
    ExpectSuccessLine(false);
}

TEST_F(ReleaseNoTest, AFailedReadBackFailsAfterAllFourWrites) {
    OpenBox();
    box->AddFault(sim::Fault{.code = kCodeIICR, .kind = sim::FaultKind::NoAnswer});
    EXPECT_FALSE(device->WriteReleaseNo());
    EXPECT_EQ(Received(kCodeIICW).size(), 4u);
    EXPECT_EQ(LastMessage(), L"Error: IICR(command timeout)");
    ExpectSuccessLine(false);
}

// Only the first GPIOR goes unanswered: the pin-low GPIOW after it is skipped, yet the block is
// written and the pin is raised, and the whole write succeeds.
TEST_F(ReleaseNoTest, AFailedGpioReadSkipsOnlyItsOwnWrite) {
    OpenBox();
    box->AddFault(sim::Fault{.code = kCodeGPIOR, .occurrence = 1, .kind = sim::FaultKind::NoAnswer});
    EXPECT_TRUE(device->WriteReleaseNo());
    EXPECT_EQ(Received(kCodeGPIOW).size(), 1u);  // only the one after the block
    EXPECT_EQ(Received(kCodeIICW).size(), 4u);
    EXPECT_EQ(CountOf(Log(), L"Error: GPIOR(command timeout)"), 1u);
}

// A sibling product id is refused without a single report to the box and without a log line.
TEST_F(ReleaseNoTest, AnotherModelIsRefusedBeforeAnyCommand) {
    sim::BoxConfig config;
    config.productId = kSiblingProductIdC;
    OpenBox(config);
    const size_t lines = Log().size();
    EXPECT_FALSE(device->WriteReleaseNo());
    EXPECT_TRUE(box->ReceivedReports().empty());
    EXPECT_EQ(Log().size(), lines);
}

TEST_F(ReleaseNoTest, ReadSplitsTheBlockIntoTheWantedParts) {
    OpenBox();
    box->SetI2cRegister(16, 0x21);  // target
    box->SetI2cRegister(17, 0x03);  // patch
    box->SetI2cRegister(18, 0x02);  // minor
    box->SetI2cRegister(19, 0x04);  // major
    // 0xEE marks each output as untouched, so a wrong register mapping or a skipped output shows
    // up.
    uint8_t target = 0xEE, major = 0xEE, minor = 0xEE, patch = 0xEE;
    ASSERT_TRUE(device->ReadReleaseNo(&target, &major, &minor, &patch));
    EXPECT_EQ(target, 0x21);
    EXPECT_EQ(major, 0x04);
    EXPECT_EQ(minor, 0x02);
    EXPECT_EQ(patch, 0x03);

    uint8_t onlyMinor = 0xEE;
    // Null pointers ask for no part; only the minor is filled in.
    ASSERT_TRUE(device->ReadReleaseNo(nullptr, nullptr, &onlyMinor, nullptr));
    EXPECT_EQ(onlyMinor, 0x02);
}

TEST_F(ReleaseNoTest, AFailedReadLeavesTheOutputsAlone) {
    OpenBox();
    // A sequence mismatch on the read back leaves every output at 0xEE and logs the mismatch as
    // the last line.
    box->AddFault(sim::Fault{.code = kCodeIICR, .kind = sim::FaultKind::WrongSequence});
    uint8_t target = 0xEE, major = 0xEE, minor = 0xEE, patch = 0xEE;
    EXPECT_FALSE(device->ReadReleaseNo(&target, &major, &minor, &patch));
    EXPECT_EQ(target, 0xEE);
    EXPECT_EQ(major, 0xEE);
    EXPECT_EQ(minor, 0xEE);
    EXPECT_EQ(patch, 0xEE);
    EXPECT_EQ(LastMessage(), L"Error: IICR(seqno mismatch)");
}

}  // namespace
}  // namespace device_test
