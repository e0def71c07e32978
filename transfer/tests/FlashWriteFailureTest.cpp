// How a flash write fails: block retries, the texts of every failure, and the
// end of the FPGA stage (RESET, the wait for the box).
#include <gtest/gtest.h>

#include "TransferTestSupport.h"

namespace transfer_test {
namespace {

constexpr uint8_t kFlw2 = 105;
constexpr uint8_t kReset = 15;
constexpr uint32_t kSpiRomAddress = 0x200000;

// The fault hits FLW2 reports whose byte 3 equals stat. Block 1 is the second 64 KiB block, as the
// tests below check. In the cases here, occurrence 0 goes with every attempt failing (three
// timeouts or three CRC lines), while 1 or 2 picks a single attempt.
sim::Fault Flw2Fault(uint8_t stat, sim::FaultKind kind, uint32_t occurrence, std::optional<uint32_t> block = {}) {
    sim::Fault fault;
    fault.code = kFlw2;
    fault.stat = stat;
    fault.kind = kind;
    fault.occurrence = occurrence;
    fault.block = block;
    return fault;
}

// The tool's CRC of a block as the box should compute it: all packets of 56
// bytes, n / 56 + 1 of them, padded with 0xFF.
uint32_t BlockCrc(const uint8_t* data, uint32_t n) {
    // Example: n = 0x10000 gives 65536 / 56 + 1 = 1171 packets, 65576 bytes with 40 bytes of 0xFF.
    // An n that is a multiple of 56 still gains a whole packet of 0xFF, so 5600 gives 101 packets.
    std::vector<uint8_t> padded(data, data + n);
    padded.resize((n / 56 + 1) * 56, 0xFF);
    // ReferenceCrc32 gives the finished CRC, the one the tool logs.
    return ReferenceCrc32(padded.data(), padded.size());
}

// The messages without the progress lines.
std::vector<std::wstring> WithoutProgressLines(const std::vector<std::wstring>& messages) {
    std::vector<std::wstring> out;
    for (const std::wstring& m : messages) {
        // Progress lines are the ones such as "    65536bytes [100%]"; every other text stays in
        // order.
        if (m.find(L"bytes [") == std::wstring::npos) out.push_back(m);
    }
    return out;
}

// Each attempt at a block resends its block start (stat 1, address at byte 4), so this count is
// the number of attempts at that address.
size_t BlockStarts(const std::vector<Report>& reports, uint32_t address) {
    size_t count = 0;
    for (const Report& r : ReportsOf(reports, kFlw2, 1)) count += U32At(r, 4) == address ? 1 : 0;
    return count;
}

class FlashWriteRetry : public BoxTest {
protected:
    // Three full blocks at 0x200000, 0x210000 and 0x220000.
    std::vector<uint8_t> image = MakeFlashImage(3 * 0x10000, 0xD1);
};

TEST_F(FlashWriteRetry, BlockFailingTwiceThenSucceedingLetsTheWriteGoOn) {
    // The first two block ends of the second block get a CRC error and its third attempt passes,
    // so it is started three times and the others once.
    box->AddFault(Flw2Fault(3, sim::FaultKind::CrcError, 1, 1));
    box->AddFault(Flw2Fault(3, sim::FaultKind::CrcError, 2, 1));

    ASSERT_TRUE(device->UpdateSpiRom(ViewOf(image), &progress));

    EXPECT_EQ(box->Flash(kSpiRomAddress, 3 * 0x10000), image);
    EXPECT_EQ(BlockStarts(Received(), kSpiRomAddress), 1u);
    EXPECT_EQ(BlockStarts(Received(), kSpiRomAddress + 0x10000), 3u);
    EXPECT_EQ(BlockStarts(Received(), kSpiRomAddress + 0x20000), 1u);

    // The tool's CRC first, the box's second.
    const std::wstring toolCrc = platform::Format(L"%08x", BlockCrc(image.data() + 0x10000, 0x10000));
    size_t crcLines = 0;
    for (const std::wstring& m : Messages()) {
        if (m.rfind(L"CRC error! ", 0) != 0) continue;
        ++crcLines;
        // "CRC error! " is 11 characters, then 8 hex digits, " : " and 8 more, 30 in all.
        ASSERT_EQ(m.size(), std::wstring(L"CRC error! 01234567 : 01234567").size()) << m;
        EXPECT_EQ(m.substr(11, 8), toolCrc);
        EXPECT_EQ(m.substr(19, 3), L" : ");
        EXPECT_NE(m.substr(22, 8), toolCrc);
    }
    EXPECT_EQ(crcLines, 2u);
    EXPECT_TRUE(Logged(L"download end"));

    // A block attempted again reports from the bytes done before it: the
    // running value goes back twice.
    std::vector<int32_t> running;
    for (const Progress& p : progress.events) {
        if (p.state == 1) running.push_back(p.value);
    }
    // Five block attempts (one, three, one) of 1171 packets each, with one report per packet.
    EXPECT_EQ(running.size(), 5u * 1171u);
    size_t backwards = 0;
    for (size_t i = 1; i < running.size(); ++i) {
        if (running[i] < running[i - 1]) {
            ++backwards;
            // A failed attempt ends at 0x20000 bytes, and the first packet of the next attempt
            // reports 0x10000 + 56, so each retry is one step backwards.
            EXPECT_EQ(running[i], 0x10000 + 56);
        }
    }
    EXPECT_EQ(backwards, 2u);
    // A value of 0 in the end event means success; the failing cases below end with 1.
    EXPECT_EQ(progress.events.back(), (Progress{3, 2, 0}));

    // Each attempt again is told beforehand, with the attempt that failed.
    using Kind = BoxFailure::Kind;
    EXPECT_EQ(progress.retries,
              (std::vector<BlockRetry>{{3, Kind::CrcMismatch, 2, 3, 1}, {3, Kind::CrcMismatch, 2, 3, 2}}));
}

TEST_F(FlashWriteRetry, UnansweredBlockStartIsAttemptedAgain) {
    box->AddFault(Flw2Fault(1, sim::FaultKind::NoAnswer, 1, 0));
    ASSERT_TRUE(device->UpdateSpiRom(ViewOf(image), &progress));
    EXPECT_EQ(CountLogged(L"command timeout: FLW2(stat=1)"), 1u);
    EXPECT_EQ(BlockStarts(Received(), kSpiRomAddress), 2u);
    EXPECT_EQ(box->Flash(kSpiRomAddress, 3 * 0x10000), image);
    EXPECT_EQ(progress.retries, (std::vector<BlockRetry>{{3, BoxFailure::Kind::NoAnswer, 1, 3, 1}}));
}

TEST_F(FlashWriteRetry, BlockFailingThreeTimesEndsTheWriteWithoutFlashEnd) {
    // Every block end of the second block fails, so after three attempts the write stops: the
    // third block is never started and no flash end (stat 4) is sent.
    box->AddFault(Flw2Fault(3, sim::FaultKind::CrcError, 0, 1));

    EXPECT_FALSE(device->UpdateSpiRom(ViewOf(image), &progress));

    EXPECT_EQ(BlockStarts(Received(), kSpiRomAddress + 0x10000), 3u);
    EXPECT_EQ(BlockStarts(Received(), kSpiRomAddress + 0x20000), 0u);
    EXPECT_TRUE(ReportsOf(Received(), kFlw2, 4).empty());
    size_t crcLines = 0;
    for (const std::wstring& m : Messages()) crcLines += m.rfind(L"CRC error! ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(crcLines, 3u);
    EXPECT_FALSE(Logged(L"download end"));
    EXPECT_EQ(Messages().back(), L"SPIROM update failed.");
    EXPECT_EQ(progress.events.back(), (Progress{3, 2, 1}));
    // The third failure ends the write: two attempts again were told, no third.
    EXPECT_EQ(progress.retries.size(), 2u);
}

// Every failure of a flash write: the texts between the stage's first and
// last line (progress lines aside), for both stages.
struct FailureCase {
    const char* name;
    std::vector<sim::Fault> faults;
    std::vector<std::wstring> texts;
    // Whether a flash end report reaches the box: one that cannot be written does not, one left
    // unanswered does.
    bool flashEndSent;
};

// Lets gtest print a failing case by its name.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

const std::wstring kStat0Timeout = L"command timeout: FLW2(stat=0)";
const std::wstring kStat1Timeout = L"command timeout: FLW2(stat=1)";
const std::wstring kStat3Timeout = L"command timeout: FLW2(stat=3)";

// The tests check the following. A report that cannot be written ends the stage with no extra
// line. A block start or block end left unanswered is tried three times, giving three timeouts. An
// unanswered flash start is not tried again. An unanswered flash end logs the stat=3 text.
const FailureCase kFailures[] = {
    {"FlashStartNotWritten", {Flw2Fault(0, sim::FaultKind::WriteFailure, 1)}, {}, false},
    {"FlashStartUnanswered", {Flw2Fault(0, sim::FaultKind::NoAnswer, 1)}, {kStat0Timeout}, false},
    {"BlockStartNotWritten", {Flw2Fault(1, sim::FaultKind::WriteFailure, 0)}, {}, false},
    {"BlockStartUnanswered",
     {Flw2Fault(1, sim::FaultKind::NoAnswer, 0)},
     {kStat1Timeout, kStat1Timeout, kStat1Timeout},
     false},
    {"PacketNotWritten", {Flw2Fault(2, sim::FaultKind::WriteFailure, 0)}, {}, false},
    {"BlockEndNotWritten", {Flw2Fault(3, sim::FaultKind::WriteFailure, 0)}, {}, false},
    {"BlockEndUnanswered",
     {Flw2Fault(3, sim::FaultKind::NoAnswer, 0)},
     {kStat3Timeout, kStat3Timeout, kStat3Timeout},
     false},
    {"FlashEndNotWritten", {Flw2Fault(4, sim::FaultKind::WriteFailure, 1)}, {}, false},
    {"FlashEndUnanswered", {Flw2Fault(4, sim::FaultKind::NoAnswer, 1)}, {kStat3Timeout}, true},
};

class FlashWriteFailure : public BoxTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // The expected log is the stage's start line, the case's texts, then the failure line. The
    // first event announces the 1000 image bytes.
    void Check(const wchar_t* start, const wchar_t* failed, int32_t stage) {
        std::vector<std::wstring> expected{start};
        expected.insert(expected.end(), GetParam().texts.begin(), GetParam().texts.end());
        expected.push_back(failed);
        EXPECT_EQ(WithoutProgressLines(Messages()), expected);
        EXPECT_EQ(progress.events.front(), (Progress{stage, 0, 1000}));
        EXPECT_EQ(progress.events.back(), (Progress{stage, 2, 1}));
        EXPECT_EQ(ReportsOf(Received(), kFlw2, 4).size(), GetParam().flashEndSent ? 1u : 0u);
        // A failed write ends the stage before RESET, which the FPGA stage otherwise sends.
        EXPECT_TRUE(ReportsOf(Received(), kReset).empty());
    }
    std::vector<uint8_t> image = MakeFlashImage(1000, 0xE1);
};

TEST_P(FlashWriteFailure, SpiRomStageFails) {
    for (const sim::Fault& fault : GetParam().faults) box->AddFault(fault);
    EXPECT_FALSE(device->UpdateSpiRom(ViewOf(image), &progress));
    Check(L"SPIROM update start.", L"SPIROM update failed.", 3);
}

TEST_P(FlashWriteFailure, FpgaStageFailsWithoutReset) {
    for (const sim::Fault& fault : GetParam().faults) box->AddFault(fault);
    EXPECT_FALSE(device->UpdateFpga(ViewOf(image), &progress));
    Check(L"FPGA update start.", L"FPGA update failed.", 2);
}

// Each test is named by the case's name field, e.g.
// Flw2/FlashWriteFailure.SpiRomStageFails/BlockEndUnanswered.
INSTANTIATE_TEST_SUITE_P(Flw2, FlashWriteFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

class FpgaStageEnd : public BoxTest {
protected:
    std::vector<uint8_t> image = MakeFlashImage(1000, 0xF1);
};

// The image is written and "download end" is logged before RESET fails. The stage then fails
// without waiting for the box.
TEST_F(FpgaStageEnd, ResetThatCannotBeWrittenFailsTheStage) {
    sim::Fault fault;
    fault.code = kReset;
    fault.kind = sim::FaultKind::WriteFailure;
    box->AddFault(fault);
    EXPECT_FALSE(device->UpdateFpga(ViewOf(image), &progress));
    EXPECT_TRUE(LoggedInOrder({L"download end", L"Reset uCOM", L"Error: RESET(writeReport)", L"FPGA update failed."}));
    EXPECT_FALSE(Logged(L"Wait for re-opening main program"));
    EXPECT_EQ(progress.events.back(), (Progress{2, 2, 1}));
}

// With the box never returning, the stage waits through the 15 s pause and the full 60 s re-open
// limit before failing.
TEST_F(FpgaStageEnd, BoxThatNeverComesBackFailsTheStage) {
    sim::Fault fault;
    fault.code = kReset;
    fault.kind = sim::FaultKind::NoReturn;
    box->AddFault(fault);
    const uint64_t before = NowMs();
    EXPECT_FALSE(device->UpdateFpga(ViewOf(image), &progress));
    EXPECT_GE(NowMs() - before, 15000u + 60000u);  // the pause, then the whole re-open limit
    EXPECT_TRUE(LoggedInOrder(
        {L"Reset uCOM", L"Wait for re-opening main program", L"Failed to open main program.", L"FPGA update failed."}));
    EXPECT_EQ(progress.events.back(), (Progress{2, 2, 1}));
}

}  // namespace
}  // namespace transfer_test
