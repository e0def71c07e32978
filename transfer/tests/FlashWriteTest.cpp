// The SPI flash write through FLW2 against the simulated box: blocks, packets,
// what the flash holds afterwards, the progress lines and reports.
#include <gtest/gtest.h>

#include "TransferTestSupport.h"
#include "device/DeviceIds.h"

namespace transfer_test {
namespace {

constexpr uint8_t kFlw2 = 105;
constexpr uint8_t kReset = 15;
constexpr uint32_t kSpiRomAddress = 0x200000;

// One block as the box received it.
struct Block {
    uint32_t address = 0;
    uint32_t length = 0;
    std::vector<Report> packets;
    bool ended = false;
};

std::vector<Block> BlocksOf(const std::vector<Report>& reports) {
    std::vector<Block> blocks;
    for (const Report& report : ReportsOf(reports, kFlw2)) {
        switch (report[3]) {
            case 1:
                blocks.push_back(Block{U32At(report, 4), U32At(report, 8), {}, false});
                break;
            case 2:
                if (!blocks.empty()) blocks.back().packets.push_back(report);
                break;
            case 3:
                if (!blocks.empty()) blocks.back().ended = true;
                break;
            default:
                break;
        }
    }
    return blocks;
}

// Bytes 4..59 of a packet: its 56 data bytes.
std::vector<uint8_t> PacketData(const Report& packet) { return {packet.begin() + 4, packet.begin() + 60}; }

std::vector<int32_t> RunningValues(const std::vector<Progress>& events) {
    std::vector<int32_t> out;
    for (const Progress& p : events) {
        if (p.state == 1) out.push_back(p.value);
    }
    return out;
}

class FlashWrite : public BoxTest {};

TEST_F(FlashWrite, FpgaImageIsWrittenFromZeroInBlocksUpToEach64KiBBoundary) {
    const std::vector<uint8_t> image = MakeFlashImage(1488012, 0x51);
    const uint64_t before = NowMs();

    ASSERT_TRUE(device->UpdateFpga(ViewOf(image), &progress));

    EXPECT_GE(NowMs() - before, 15000u);  // the pause after RESET
    EXPECT_EQ(box->Flash(0, 1488012), image);
    const std::vector<uint8_t> rest = box->Flash(1488012, static_cast<uint32_t>(box->FlashSize()) - 1488012);
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0xFF; }));

    const std::vector<Block> blocks = BlocksOf(Received());
    ASSERT_EQ(blocks.size(), 23u);
    for (size_t i = 0; i < 22; ++i) {
        EXPECT_EQ(blocks[i].address, 0x10000u * i);
        EXPECT_EQ(blocks[i].length, 65536u);
        EXPECT_EQ(blocks[i].packets.size(), 1171u);
    }
    EXPECT_EQ(blocks[22].address, 22u * 0x10000u);
    EXPECT_EQ(blocks[22].length, 46220u);
    ASSERT_EQ(blocks[22].packets.size(), 826u);

    // Short last packets: the block's remaining bytes, then 0xFF.
    const std::vector<uint8_t> last64k = PacketData(blocks[0].packets.back());
    EXPECT_TRUE(std::equal(last64k.begin(), last64k.begin() + 16, image.begin() + 65536 - 16));
    EXPECT_TRUE(std::all_of(last64k.begin() + 16, last64k.end(), [](uint8_t b) { return b == 0xFF; }));
    const std::vector<uint8_t> lastShort = PacketData(blocks[22].packets.back());
    EXPECT_TRUE(std::equal(lastShort.begin(), lastShort.begin() + 20, image.end() - 20));
    EXPECT_TRUE(std::all_of(lastShort.begin() + 20, lastShort.end(), [](uint8_t b) { return b == 0xFF; }));

    // Flash start first, flash end after the last block, then RESET.
    const std::vector<Report> all = Received();
    const std::vector<Report> flw2 = ReportsOf(all, kFlw2);
    EXPECT_EQ(flw2.front()[3], 0);
    EXPECT_EQ(flw2.back()[3], 4);
    EXPECT_EQ(ReportsOf(all, kReset).size(), 1u);
    EXPECT_TRUE(LoggedInOrder({L"FPGA update start.", L"  1488012bytes [100%]", L"download end", L"Reset uCOM",
                               L"Wait for re-opening main program", L"Succeeded to open main program.",
                               L"FPGA update finished."}));
    EXPECT_TRUE(device->IsOpen());

    ASSERT_GE(progress.events.size(), 2u);
    EXPECT_EQ(progress.events.front(), (Progress{2, 0, 1488012}));
    EXPECT_EQ(progress.events.back(), (Progress{2, 2, 0}));
    const std::vector<int32_t> running = RunningValues(progress.events);
    EXPECT_EQ(running.size(), 22u * 1171u + 826u);  // one report per packet
    EXPECT_EQ(running.back(), 1488012);
    EXPECT_TRUE(std::is_sorted(running.begin(), running.end()));
}

TEST_F(FlashWrite, SpiRomIsOneBlockAt0x200000AndNoReset) {
    const std::vector<uint8_t> image = MakeFlashImage(65536, 0x61);
    ASSERT_TRUE(device->UpdateSpiRom(ViewOf(image), &progress));

    EXPECT_EQ(box->Flash(kSpiRomAddress, 65536), image);
    const std::vector<uint8_t> below = box->Flash(0, kSpiRomAddress);
    EXPECT_TRUE(std::all_of(below.begin(), below.end(), [](uint8_t b) { return b == 0xFF; }));
    const std::vector<Block> blocks = BlocksOf(Received());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].address, kSpiRomAddress);
    EXPECT_EQ(blocks[0].packets.size(), 1171u);
    EXPECT_TRUE(ReportsOf(Received(), kReset).empty());
    EXPECT_TRUE(device->IsOpen());
    EXPECT_TRUE(LoggedInOrder({L"SPIROM update start.", L"    65536bytes [100%]", L"total 0[sec]", L"download end",
                               L"SPIROM update finished."}));
    EXPECT_FALSE(Logged(L"Reset uCOM"));
    EXPECT_EQ(progress.events.front(), (Progress{3, 0, 65536}));
    EXPECT_EQ(progress.events.back(), (Progress{3, 2, 0}));
}

// A block of a multiple of 56 bytes ends with a packet of 0xFF only, which
// enters the CRC; its last two reports carry the same value.
TEST_F(FlashWrite, BlockOfAMultipleOf56EndsWithAFillPacket) {
    const std::vector<uint8_t> image = MakeFlashImage(5600, 0x71);
    ASSERT_TRUE(device->FlashWrite(0x300000, image.data(), 5600, &progress, 3));

    const std::vector<Block> blocks = BlocksOf(Received());
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].packets.size(), 101u);
    const std::vector<uint8_t> fill = PacketData(blocks[0].packets.back());
    EXPECT_TRUE(std::all_of(fill.begin(), fill.end(), [](uint8_t b) { return b == 0xFF; }));
    const std::vector<int32_t> running = RunningValues(progress.events);
    ASSERT_EQ(running.size(), 101u);
    EXPECT_EQ(running[99], 5600);
    EXPECT_EQ(running[100], 5600);
    EXPECT_EQ(box->Flash(0x300000, 5600), image);
}

TEST_F(FlashWrite, ImageFromAMidPageAddressStartsWithAShortBlock) {
    const uint32_t length = 0x8000 + 0x10000 + 100;
    const std::vector<uint8_t> image = MakeFlashImage(length, 0x81);
    ASSERT_TRUE(device->FlashWrite(0x8000, image.data(), length, nullptr, 3));

    const std::vector<Block> blocks = BlocksOf(Received());
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].address, 0x8000u);
    EXPECT_EQ(blocks[0].length, 0x8000u);
    EXPECT_EQ(blocks[1].address, 0x10000u);
    EXPECT_EQ(blocks[1].length, 0x10000u);
    EXPECT_EQ(blocks[2].address, 0x20000u);
    EXPECT_EQ(blocks[2].length, 100u);
    EXPECT_EQ(box->Flash(0x8000, length), image);
}

// Each packet is sent with the next sequence number, and the data packets of
// a block overwrite only bytes 4..59 of the block's buffer.
TEST_F(FlashWrite, PacketsCarryTheBlockInOrderWithRunningSequenceNumbers) {
    const std::vector<uint8_t> image = MakeFlashImage(200, 0x91);
    ASSERT_TRUE(device->FlashWrite(0x10000, image.data(), 200, nullptr, 3));
    const std::vector<Report> flw2 = ReportsOf(Received(), kFlw2);
    // flash start, block start, 4 packets, block end, flash end
    ASSERT_EQ(flw2.size(), 8u);
    for (size_t i = 1; i < flw2.size(); ++i) EXPECT_EQ(flw2[i][2], static_cast<uint8_t>(flw2[i - 1][2] + 1));
    EXPECT_TRUE(std::all_of(flw2[0].begin() + 3, flw2[0].end(), [](uint8_t b) { return b == 0; }));
    std::vector<uint8_t> sent;
    for (size_t i = 2; i < 6; ++i) {
        const std::vector<uint8_t> data = PacketData(flw2[i]);
        sent.insert(sent.end(), data.begin(), data.end());
        EXPECT_TRUE(std::all_of(flw2[i].begin() + 60, flw2[i].end(), [](uint8_t b) { return b == 0; }));
    }
    EXPECT_TRUE(std::equal(image.begin(), image.end(), sent.begin()));
    EXPECT_TRUE(std::all_of(sent.begin() + 200, sent.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(PacketData(flw2[6]), PacketData(flw2[5]));  // the block end keeps the last packet
    EXPECT_EQ(flw2[7][3], 4);                             // the flash end: its own zeroed buffer
    EXPECT_TRUE(std::all_of(flw2[7].begin() + 4, flw2[7].end(), [](uint8_t b) { return b == 0; }));
}

class FlashWriteEmpty : public BoxTest {};

TEST_F(FlashWriteEmpty, SpiRomOfSizeZeroSendsOnlyFlashStartAndEnd) {
    ASSERT_TRUE(device->UpdateSpiRom(UpdateImage{}, &progress));
    const std::vector<Report> flw2 = ReportsOf(Received(), kFlw2);
    ASSERT_EQ(flw2.size(), 2u);
    EXPECT_EQ(flw2[0][3], 0);
    EXPECT_EQ(flw2[1][3], 4);
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"SPIROM update start.", L"total 0[sec]", L"download end",
                                                     L"SPIROM update finished."}));
    EXPECT_EQ(progress.events, (std::vector<Progress>{{3, 0, 0}, {3, 2, 0}}));
}

TEST_F(FlashWriteEmpty, FpgaOfSizeZeroStillResetsTheBox) {
    ASSERT_TRUE(device->UpdateFpga(UpdateImage{}, &progress));
    const std::vector<Report> flw2 = ReportsOf(Received(), kFlw2);
    ASSERT_EQ(flw2.size(), 2u);
    EXPECT_EQ(ReportsOf(Received(), kReset).size(), 1u);
    EXPECT_TRUE(LoggedInOrder(
        {L"FPGA update start.", L"total 0[sec]", L"download end", L"Reset uCOM", L"FPGA update finished."}));
    EXPECT_EQ(progress.events, (std::vector<Progress>{{2, 0, 0}, {2, 2, 0}}));
}

// Progress lines: one when 500 ms have passed since the last, one at the end
// of each block. The recorder lets virtual time pass as packets go out.
class FlashWriteProgressLines : public BoxTest {
protected:
    std::vector<std::wstring> ProgressLines() const {
        std::vector<std::wstring> out;
        for (const std::wstring& m : Messages()) {
            if (m.find(L"bytes [") != std::wstring::npos) out.push_back(m);
        }
        return out;
    }
};

// The percentage is divided first and truncated: 1624 of 5600 is 28, not 29.
TEST_F(FlashWriteProgressLines, PercentageIsDividedFirstAndTruncated) {
    const std::vector<uint8_t> image = MakeFlashImage(5600, 0xA1);
    progress.onReport = [](const Progress& p) {
        if (p.state == 1 && p.value == 1624) platform::Sleep(500);
    };
    ASSERT_TRUE(device->FlashWrite(0, image.data(), 5600, &progress, 2));
    // The first full packet logs at once: the last line time starts at 0.
    EXPECT_EQ(ProgressLines(), (std::vector<std::wstring>{L"       56bytes [  1%]", L"     1624bytes [ 28%]",
                                                          L"     5600bytes [100%]"}));
}

TEST_F(FlashWriteProgressLines, TimedLinesAre500msApart) {
    const std::vector<uint8_t> image = MakeFlashImage(5600, 0xA1);
    progress.onReport = [](const Progress& p) {
        if (p.state == 1) platform::Sleep(100);
    };
    ASSERT_TRUE(device->FlashWrite(0, image.data(), 5600, &progress, 2));
    // After the first, a line every fifth packet (5 x 100 ms), up to the
    // 100th full packet, and the line at the end of the block.
    std::vector<std::wstring> expected;
    for (uint32_t packet = 1; packet <= 100; packet += 5) {
        const uint32_t bytes = packet * 56;
        const int percent = static_cast<int>(static_cast<double>(bytes) / 5600.0 * 100.0);
        expected.push_back(platform::Format(L"%9dbytes [%3d%%]", bytes, percent));
    }
    expected.push_back(L"     5600bytes [100%]");
    EXPECT_EQ(ProgressLines(), expected);
    EXPECT_TRUE(Logged(L"total 10[sec]"));  // 101 packets of 100 ms
}

// The elapsed time is logged in whole seconds, cut, never rounded: 1616 ms is 1.
TEST_F(FlashWriteProgressLines, TotalSecondsAreCutNotRounded) {
    const std::vector<uint8_t> image = MakeFlashImage(5600, 0xA2);
    progress.onReport = [](const Progress& p) {
        if (p.state == 1) platform::Sleep(16);
    };
    const uint64_t before = NowMs();
    ASSERT_TRUE(device->FlashWrite(0, image.data(), 5600, &progress, 2));
    ASSERT_EQ(NowMs() - before, 101u * 16u);  // 101 packets of 16 ms
    EXPECT_TRUE(Logged(L"total 1[sec]"));
    EXPECT_FALSE(Logged(L"total 2[sec]"));
}

// Across blocks the timed lines follow the write's own clock, not the block's.
TEST_F(FlashWriteProgressLines, EveryBlockEndsWithALine) {
    const std::vector<uint8_t> image = MakeFlashImage(3 * 0x10000, 0xB1);
    ASSERT_TRUE(device->FlashWrite(0x200000, image.data(), 3 * 0x10000, nullptr, 3));
    EXPECT_EQ(ProgressLines(), (std::vector<std::wstring>{L"       56bytes [  0%]", L"    65536bytes [ 33%]",
                                                          L"   131072bytes [ 66%]", L"   196608bytes [100%]"}));
}

// The stages check the product ID before anything else.
class FlashWriteOnOtherModel : public BoxTest, public ::testing::WithParamInterface<uint16_t> {
protected:
    uint16_t DeviceProductId() const override { return GetParam(); }
};

TEST_P(FlashWriteOnOtherModel, StagesAndReleaseNumberRefuseWithoutAWord) {
    const std::vector<uint8_t> image = MakeFlashImage(1000, 0xC1);
    EXPECT_FALSE(device->UpdateFpga(ViewOf(image), &progress));
    EXPECT_FALSE(device->UpdateSpiRom(ViewOf(image), &progress));
    EXPECT_FALSE(device->WriteReleaseNo());
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(progress.events.empty());
    EXPECT_TRUE(Received().empty());
}

INSTANTIATE_TEST_SUITE_P(ProductIds, FlashWriteOnOtherModel,
                         ::testing::Values(kSiblingProductIdC, static_cast<uint16_t>(kTargetProductId + 1)),
                         [](const ::testing::TestParamInfo<uint16_t>& row) {
                             return row.param == kSiblingProductIdC ? std::string("SiblingModelC")
                                                                    : std::string("AnotherProductId");
                         });

}  // namespace
}  // namespace transfer_test
