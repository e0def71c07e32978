// FLW2: blocks, packets, the block-end CRC, retries, and what the box refuses.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "sim/BoxCrc32.h"
#include "sim/tests/BoxFixture.h"

namespace sim::test {
namespace {

constexpr uint8_t kFlw2 = 105;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 13 + seed);
    return data;
}

// The complement of the CRC-32 over every 56-byte packet of a block, 0xFF fill included.
uint32_t BlockCrcComplement(const uint8_t* data, uint32_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t p = 0;; p += 56) {
        uint8_t packet[56];
        std::fill_n(packet, 56, uint8_t{0xFF});
        const uint32_t m = std::min<uint32_t>(56, n - p);
        std::copy_n(data + p, m, packet);
        crc = BoxCrc32Update(crc, packet, 56);
        if (m != 56) break;
    }
    return ~crc;
}

class Flash : public BoxFixture {
protected:
    std::optional<Report> Step(uint8_t stat, uint32_t word4 = 0, uint32_t word8 = 0) {
        Report request = Request(kFlw2, {{3, stat}});
        Put32(request, 4, word4);
        Put32(request, 8, word8);
        return Exchange(request);
    }
    std::optional<Report> FlashStart() { return Step(0); }
    std::optional<Report> FlashEnd() { return Step(4); }
    std::optional<Report> BlockStart(uint32_t address, uint32_t n) { return Step(1, address, n); }

    // Sends `packets` packets of the block (default: n / 56 + 1) as the tool does.
    bool Packets(const uint8_t* data, uint32_t n, std::optional<uint32_t> packets = std::nullopt) {
        const uint32_t count = packets.value_or(n / 56 + 1);
        for (uint32_t k = 0; k < count; ++k) {
            Report request = Request(kFlw2, {{3, 2}});
            std::fill(request.begin() + 4, request.begin() + 60, uint8_t{0xFF});
            const uint32_t p = k * 56;
            if (p < n) std::copy_n(data + p, std::min<uint32_t>(56, n - p), request.begin() + 4);
            m_lastPacket = request;
            if (!Send(request)) return false;
        }
        return true;
    }
    std::optional<Report> BlockEnd() {
        Report request = m_lastPacket.empty() ? Request(kFlw2) : m_lastPacket;
        request[2] = m_sequence++;
        request[3] = 3;
        return Exchange(request);
    }
    std::optional<Report> Block(uint32_t address, const uint8_t* data, uint32_t n) {
        if (!BlockStart(address, n)) return std::nullopt;
        if (!Packets(data, n)) return std::nullopt;
        return BlockEnd();
    }

    Report m_lastPacket;
};

TEST_F(Flash, AWriteAcrossAPageBoundaryLandsByteForByte) {
    const auto image = Pattern(0x200, 5);
    ASSERT_TRUE(FlashStart());
    const auto first = Block(0xFF00, image.data(), 0x100);  // 256 bytes: 4 full packets and one of 32
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[1], kFlw2);
    EXPECT_EQ(Get32(*first, 4), BlockCrcComplement(image.data(), 0x100));
    const auto second = Block(0x10000, image.data() + 0x100, 0x100);
    ASSERT_TRUE(second);
    EXPECT_EQ(Get32(*second, 4), BlockCrcComplement(image.data() + 0x100, 0x100));
    const auto end = FlashEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)[1], kFlw2);
    EXPECT_EQ(m_box->Flash(0xFF00, 0x200), image);
    EXPECT_EQ(m_box->Flash(0xFEFF, 1), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(m_box->Flash(0x10100, 1), std::vector<uint8_t>{0xFF});
}

TEST_F(Flash, ABlockOfAMultipleOf56EndsWithAPacketOfFillThatEntersTheCrc) {
    const auto data = Pattern(112, 1);
    ASSERT_TRUE(FlashStart());
    ASSERT_TRUE(BlockStart(0x200000, 112));
    ASSERT_TRUE(Packets(data.data(), 112, 2));
    EXPECT_FALSE(BlockEnd()) << "two packets for 112 bytes: one short";
    ASSERT_TRUE(BlockStart(0x200000, 112));
    ASSERT_TRUE(Packets(data.data(), 112));  // three
    const auto end = BlockEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(Get32(*end, 4), BlockCrcComplement(data.data(), 112));
    EXPECT_NE(Get32(*end, 4), ~BoxCrc32Update(0xFFFFFFFFu, data.data(), 112));
}

// What the protocol cannot see: the packet counts in the block's CRC, which
// the box answers as if all were written.
TEST_F(Flash, APacketNotAppliedEntersTheCrcButIsNotWritten) {
    const auto data = Pattern(200, 3);
    m_box->AddFault(Fault{.code = 105, .stat = 2, .block = 0, .occurrence = 2, .kind = FaultKind::NotApplied});
    ASSERT_TRUE(FlashStart());
    const auto end = Block(0x1000, data.data(), 200);
    ASSERT_TRUE(end);
    EXPECT_EQ(Get32(*end, 4), BlockCrcComplement(data.data(), 200));
    const auto written = m_box->Flash(0x1000, 200);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 56, written.begin()));
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 56, written.begin() + 112), std::vector<uint8_t>(56, 0xFF));
    EXPECT_TRUE(std::equal(data.begin() + 112, data.end(), written.begin() + 112));
}

TEST_F(Flash, TooManyPacketsBreakTheBlock) {
    const auto data = Pattern(100, 1);
    ASSERT_TRUE(FlashStart());
    ASSERT_TRUE(BlockStart(0, 100));
    ASSERT_TRUE(Packets(data.data(), 100, 3));
    EXPECT_TRUE(ProtocolMentions("packet 3 of a block of 2 packets"));
    EXPECT_FALSE(BlockEnd());
}

TEST_F(Flash, ARetryErasesTheBlockAndWritesItAnew) {
    const auto good = Pattern(300, 1);
    const auto bad = Pattern(300, 77);
    ASSERT_TRUE(FlashStart());
    ASSERT_TRUE(Block(0x1000, bad.data(), 300));  // a first attempt with other data
    const auto retry = Block(0x1000, good.data(), 300);
    ASSERT_TRUE(retry);
    EXPECT_EQ(Get32(*retry, 4), BlockCrcComplement(good.data(), 300));
    EXPECT_EQ(m_box->Flash(0x1000, 300), good) << "programming only clears bits: without the erase it would not";
    ASSERT_TRUE(FlashEnd());
}

TEST_F(Flash, ThePaddingPastTheBlockIsNotWritten) {
    const auto after = Pattern(20, 9);
    const auto before = Pattern(10, 3);
    ASSERT_TRUE(FlashStart());
    ASSERT_TRUE(Block(0x3010, after.data(), 20));
    ASSERT_TRUE(Block(0x3006, before.data(), 10));  // its padding covers 0x3010..
    EXPECT_EQ(m_box->Flash(0x3010, 20), after);
    EXPECT_EQ(m_box->Flash(0x3006, 10), before);
}

struct BadBlock {
    const char* name;
    uint32_t address;
    uint32_t length;
};

class FlashRefusedBlock : public Flash, public ::testing::WithParamInterface<BadBlock> {};

TEST_P(FlashRefusedBlock, GetsNoAnswerAndErasesNothing) {
    const auto data = Pattern(64, 1);
    ASSERT_TRUE(FlashStart());
    ASSERT_TRUE(Block(0xFFC0, data.data(), 64));
    ASSERT_TRUE(Block(0x3FFFC0, data.data(), 64));
    EXPECT_FALSE(BlockStart(GetParam().address, GetParam().length));
    EXPECT_TRUE(ProtocolMentions("refused FLW2"));
    EXPECT_EQ(m_box->Flash(0xFFC0, 64), data);
    EXPECT_EQ(m_box->Flash(0x3FFFC0, 64), data);
}

const BadBlock kBadBlocks[] = {
    {"CrossesA64KiBPage", 0xFFF0, 0x20}, {"LongerThanAPage", 0x0, 0x10001},    {"Empty", 0x1000, 0},
    {"PastTheFlash", 0x400000, 0x10},    {"EndsPastTheFlash", 0x3FFFF0, 0x20}, {"WrapsAround", 0xFFFFFFF0, 0x20},
};

INSTANTIATE_TEST_SUITE_P(Box, FlashRefusedBlock, ::testing::ValuesIn(kBadBlocks),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Flash, StepsOutOfTheirOrderAreRefused) {
    EXPECT_FALSE(BlockStart(0, 16)) << "no flash start";
    EXPECT_FALSE(FlashEnd()) << "no flash start";
    ASSERT_TRUE(FlashStart());
    EXPECT_FALSE(BlockEnd()) << "no block";
    ASSERT_TRUE(BlockStart(0, 16));
    EXPECT_FALSE(FlashEnd()) << "inside a block";
    EXPECT_FALSE(Step(5)) << "unknown step";
}

TEST_F(Flash, AResetInTheMiddleAbandonsTheWrite) {
    const auto data = Pattern(64, 1);
    ASSERT_TRUE(FlashStart());
    ASSERT_TRUE(Send(Request(15)));
    platform::Sleep(3000);
    ASSERT_TRUE(Connect());
    EXPECT_FALSE(BlockStart(0, 64)) << "the flash start was lost with the restart";
}

TEST_F(Flash, ACrcErrorOnOneAttemptOfOneBlockIsTransient) {
    m_box->AddFault(Fault{.code = kFlw2, .stat = 3, .block = 1, .occurrence = 1, .kind = FaultKind::CrcError});
    const auto image = Pattern(0x100, 2);
    ASSERT_TRUE(FlashStart());
    const auto block0 = Block(0xFF80, image.data(), 0x80);
    ASSERT_TRUE(block0);
    EXPECT_EQ(Get32(*block0, 4), BlockCrcComplement(image.data(), 0x80)) << "block 0 untouched";
    const auto attempt1 = Block(0x10000, image.data() + 0x80, 0x80);
    ASSERT_TRUE(attempt1);
    EXPECT_NE(Get32(*attempt1, 4), BlockCrcComplement(image.data() + 0x80, 0x80));
    const auto attempt2 = Block(0x10000, image.data() + 0x80, 0x80);  // a retry: still block 1
    ASSERT_TRUE(attempt2);
    EXPECT_EQ(Get32(*attempt2, 4), BlockCrcComplement(image.data() + 0x80, 0x80));
}

TEST_F(Flash, ACrcErrorOnEveryAttemptIsPersistent) {
    m_box->AddFault(Fault{.code = kFlw2, .stat = 3, .block = 0, .occurrence = 0, .kind = FaultKind::CrcError});
    const auto image = Pattern(0x80, 2);
    ASSERT_TRUE(FlashStart());
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto end = Block(0, image.data(), 0x80);
        ASSERT_TRUE(end);
        EXPECT_NE(Get32(*end, 4), BlockCrcComplement(image.data(), 0x80)) << "attempt " << attempt + 1;
    }
    const auto next = Block(0x80, image.data(), 0x80);  // block 1
    ASSERT_TRUE(next);
    EXPECT_EQ(Get32(*next, 4), BlockCrcComplement(image.data(), 0x80));
}

TEST_F(Flash, UnplugInTheMiddleOfABlock) {
    m_box->AddFault(Fault{.code = kFlw2, .stat = 2, .block = 0, .occurrence = 3, .kind = FaultKind::Unplug});
    const auto image = Pattern(0x200, 2);
    ASSERT_TRUE(FlashStart());
    ASSERT_TRUE(BlockStart(0, 0x200));
    EXPECT_FALSE(Packets(image.data(), 0x200));
    EXPECT_EQ(m_box->ReceivedReports().size(), 4u) << "flash start, block start, two packets";
    EXPECT_FALSE(Listed());
}

using LoaderFlash = LoaderBoxFixture;

TEST_F(LoaderFlash, TheLoaderRefusesFlw2) {
    Report request = Request(kFlw2, {{3, 0}});
    ASSERT_TRUE(Send(request));
    EXPECT_FALSE(Answer(5000));
    EXPECT_TRUE(ProtocolMentions("refused FLW2"));
}

}  // namespace
}  // namespace sim::test
