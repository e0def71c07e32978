// LOAD: the loader into the main program, the main program into the loader,
// and what the box refuses or rejects with status 3.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "sim/tests/McuImage.h"

namespace sim::test {
namespace {

constexpr uint32_t kLoaderAddress = 0x10001000;

class Load : public BoxFixture {
protected:
    // Sends the whole transfer the way the tool does; returns the end step's answer.
    std::optional<Report> Transfer(LoadSender& sender, const std::vector<uint8_t>& image, uint32_t base,
                                   std::optional<uint32_t> crcComplement = std::nullopt,
                                   std::optional<uint32_t> size = std::nullopt) {
        m_startAnswer = Exchange(sender.Start());
        if (!m_startAnswer) return std::nullopt;
        for (uint32_t offset = 0; offset < image.size(); offset += 16) {
            if (!Send(sender.Record(image, base, offset))) return std::nullopt;
        }
        return Exchange(sender.End(base, size.value_or(static_cast<uint32_t>(image.size())),
                                   crcComplement.value_or(ImageCrcComplement(image))));
    }

    std::optional<Report> m_startAnswer;
};

TEST_F(Load, TheMainProgramTakesTheLoaderAndRunsIt) {
    // 2808 bytes: not a multiple of 16, so the last record carries two words past the image.
    const auto loader = McuImage(2808, 1001, kLoaderAddress, 3);
    LoadSender sender(m_sequence);
    const auto end = Transfer(sender, loader, kLoaderAddress);
    ASSERT_TRUE(m_startAnswer);
    EXPECT_EQ((*m_startAnswer)[1], 14);
    EXPECT_EQ(Get32(*m_startAnswer, 4), 5009u) << "the receiving program's version";
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)[1], 14);
    EXPECT_EQ((*end)[3], 2) << "accepted";
    EXPECT_EQ(m_box->McuLoader(), loader) << "exactly the image's own bytes";
    EXPECT_EQ(m_box->LoaderAddress(), kLoaderAddress);
    EXPECT_TRUE(Listed()) << "nothing runs before the run step";

    ASSERT_TRUE(Send(sender.Run(kLoaderAddress)));
    EXPECT_FALSE(Answer(1));
    EXPECT_FALSE(Listed());
    platform::Sleep(3000);
    ASSERT_TRUE(Connect());
    const auto version = Exchange(Request(16));
    ASSERT_TRUE(version);
    EXPECT_EQ(Get32(*version, 3), 1001u) << "VER answers the received loader's version";
    EXPECT_EQ(m_box->GetMode(), Mode::Loader);
}

TEST_F(Load, TheLoaderTakesTheMainProgramAtZeroAndRunsIt) {
    const auto loader = McuImage(2808, 1001, kLoaderAddress, 3);
    LoadSender toMain(m_sequence);
    ASSERT_TRUE(Transfer(toMain, loader, kLoaderAddress));
    ASSERT_TRUE(Send(toMain.Run(kLoaderAddress)));
    platform::Sleep(3000);
    ASSERT_TRUE(Connect());

    const auto main = McuImage(32300, 5010, 0, 9);
    LoadSender toLoader(m_sequence);
    const auto end = Transfer(toLoader, main, 0);
    ASSERT_TRUE(m_startAnswer);
    EXPECT_EQ(Get32(*m_startAnswer, 4), 1001u);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)[3], 2);
    EXPECT_EQ(m_box->McuMainProgram(), main);
    ASSERT_TRUE(Send(toLoader.Run(0)));
    platform::Sleep(3000);
    ASSERT_TRUE(Connect());
    const auto version = Exchange(Request(16));
    ASSERT_TRUE(version);
    EXPECT_EQ(Get32(*version, 3), 5010u);
    EXPECT_EQ(m_box->GetMode(), Mode::MainProgram);
}

// The end step finds a mismatch: status 3, the old program stays and the run step is refused.
struct EndMismatch {
    const char* name;
    uint32_t sizeDelta;  // added to the true size
    uint32_t crcXor;     // applied to the true CRC complement
    std::optional<Fault> fault;
};

class LoadEndMismatch : public Load, public ::testing::WithParamInterface<EndMismatch> {};

TEST_P(LoadEndMismatch, AnswersStatus3AndKeepsTheOldProgram) {
    if (GetParam().fault) m_box->AddFault(*GetParam().fault);
    const auto loader = McuImage(2808, 1001, kLoaderAddress, 3);
    LoadSender sender(m_sequence);
    const auto end = Transfer(sender, loader, kLoaderAddress, ImageCrcComplement(loader) ^ GetParam().crcXor,
                              static_cast<uint32_t>(loader.size()) + GetParam().sizeDelta);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)[1], 14);
    EXPECT_EQ((*end)[3], 3);
    EXPECT_TRUE(m_box->McuLoader().empty());
    ASSERT_TRUE(Send(sender.Run(kLoaderAddress)));
    EXPECT_TRUE(Listed()) << "a rejected image is never started";
    EXPECT_TRUE(ProtocolMentions("run step without an accepted end step"));
    const auto version = Exchange(Request(16));
    ASSERT_TRUE(version);
    EXPECT_EQ(Get32(*version, 3), 5009u);
}

const EndMismatch kEndMismatches[] = {
    {"WrongCrc", 0, 0x00000100u, std::nullopt},
    {"SizeOneWordShort", static_cast<uint32_t>(-4), 0, std::nullopt},  // 2804 bytes: CRC no longer fits
    {"SizeBeyondRecords", 16, 0, std::nullopt},
    {"ScriptedCrcError", 0, 0, Fault{.code = 14, .stat = 2, .kind = FaultKind::CrcError}},
};

INSTANTIATE_TEST_SUITE_P(Box, LoadEndMismatch, ::testing::ValuesIn(kEndMismatches),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Load, AnImageShorterThanItsHeaderIsRejected) {
    const auto tiny = McuImage(256, 1001, kLoaderAddress, 3);
    LoadSender sender(m_sequence);
    const auto end = Transfer(sender, tiny, kLoaderAddress);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)[3], 3);
}

TEST_F(Load, ARecordOutOfOrderIsRefusedAndDropsTheTransfer) {
    const auto loader = McuImage(320, 1001, kLoaderAddress, 3);
    LoadSender sender(m_sequence);
    ASSERT_TRUE(Exchange(sender.Start()));
    ASSERT_TRUE(Send(sender.Record(loader, kLoaderAddress, 0)));
    ASSERT_TRUE(Send(sender.Record(loader, kLoaderAddress, 32)));  // 16 skipped
    EXPECT_TRUE(ProtocolMentions("expected 0x10001010"));
    for (uint32_t offset = 48; offset < loader.size(); offset += 16) {
        ASSERT_TRUE(Send(sender.Record(loader, kLoaderAddress, offset)));
    }
    EXPECT_FALSE(Exchange(sender.End(kLoaderAddress, 320, ImageCrcComplement(loader)))) << "end refused";
    EXPECT_TRUE(m_box->McuLoader().empty());
}

TEST_F(Load, RecordsBeforeAnyStartAreRefused) {
    const auto loader = McuImage(320, 1001, kLoaderAddress, 3);
    LoadSender sender(m_sequence);
    for (uint32_t offset = 0; offset < loader.size(); offset += 16) {
        ASSERT_TRUE(Send(sender.Record(loader, kLoaderAddress, offset)));
    }
    EXPECT_FALSE(Exchange(sender.End(kLoaderAddress, 320, ImageCrcComplement(loader))));
    EXPECT_TRUE(ProtocolMentions("data record without a start step"));
}

TEST_F(Load, TheEndStepMustNameTheRecordsBase) {
    const auto loader = McuImage(320, 1001, kLoaderAddress, 3);
    LoadSender sender(m_sequence);
    ASSERT_TRUE(Exchange(sender.Start()));
    for (uint32_t offset = 0; offset < loader.size(); offset += 16) {
        ASSERT_TRUE(Send(sender.Record(loader, kLoaderAddress, offset)));
    }
    EXPECT_FALSE(Exchange(sender.End(0, 320, ImageCrcComplement(loader))));
}

TEST_F(Load, ANewStartBeginsTheTransferAnew) {
    const auto loader = McuImage(320, 1001, kLoaderAddress, 3);
    LoadSender sender(m_sequence);
    ASSERT_TRUE(Exchange(sender.Start()));
    ASSERT_TRUE(Send(sender.Record(loader, kLoaderAddress, 0)));
    const auto end = Transfer(sender, loader, kLoaderAddress);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)[3], 2);
    EXPECT_EQ(m_box->McuLoader(), loader);
}

using LoaderLoad = LoaderBoxFixture;

TEST_F(LoaderLoad, TheLoaderTakesOnlyAMainProgramAtAddressZero) {
    const auto image = McuImage(320, 5010, 0, 1);
    LoadSender sender(m_sequence);
    ASSERT_TRUE(Exchange(sender.Start()));
    ASSERT_TRUE(Send(sender.Record(image, kLoaderAddress, 0)));
    EXPECT_TRUE(ProtocolMentions("the main program starts at 0"));
    EXPECT_FALSE(Exchange(sender.End(kLoaderAddress, 320, ImageCrcComplement(image))));
}

TEST_F(LoaderLoad, UnplugInTheMiddleOfTheRecordsFailsThatWriteAndTheBoxIsGone) {
    m_box->AddFault(Fault{.code = 14, .stat = 1, .occurrence = 5, .kind = FaultKind::Unplug});
    const auto image = McuImage(320, 5010, 0, 1);
    LoadSender sender(m_sequence);
    ASSERT_TRUE(Exchange(sender.Start()));
    for (uint32_t offset = 0; offset < 64; offset += 16) ASSERT_TRUE(Send(sender.Record(image, 0, offset)));
    EXPECT_FALSE(Send(sender.Record(image, 0, 64)));
    EXPECT_TRUE(m_listener->Ended(1));
    platform::Sleep(600000);
    EXPECT_FALSE(Listed());
}

}  // namespace
}  // namespace sim::test
