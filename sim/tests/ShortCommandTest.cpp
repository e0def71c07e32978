// The short commands: answers, state, and what the box refuses.
#include <gtest/gtest.h>

#include "sim/tests/BoxFixture.h"

namespace sim::test {
namespace {

using ShortCommands = BoxFixture;

TEST_F(ShortCommands, VerAnswersTheRunningVersionWithCodeAndSequence) {
    const Report request = Request(16);
    const auto answer = Exchange(request);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), kReportLength);
    EXPECT_EQ((*answer)[0], 0);
    EXPECT_EQ((*answer)[1], 16);
    EXPECT_EQ((*answer)[2], request[2]);
    EXPECT_EQ(Get32(*answer, 3), 5009u);
}

TEST_F(ShortCommands, IicwWritesOneRegisterThatIicrReadsBack) {
    // 01 A0 01 10 00 00 00 01 11: bus 1, device 0xA0, one address byte, register 16, one byte 0x11
    const std::initializer_list<std::pair<size_t, uint8_t>> write[] = {
        {{3, 1}, {4, 0xA0}, {5, 1}, {6, 16}, {10, 1}, {11, 17}},
        {{3, 1}, {4, 0xA0}, {5, 1}, {6, 17}, {10, 1}, {11, 1}},
        {{3, 1}, {4, 0xA0}, {5, 1}, {6, 18}, {10, 1}, {11, 0}},
        {{3, 1}, {4, 0xA0}, {5, 1}, {6, 19}, {10, 1}, {11, 2}},
    };
    for (const auto& bytes : write) {
        const Report request = Request(2, bytes);
        const auto answer = Exchange(request);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)[1], 2);
        EXPECT_EQ((*answer)[2], request[2]);
    }
    EXPECT_EQ(m_box->I2cRegister(17), 1);
    const auto read = Exchange(Request(1, {{3, 1}, {4, 0xA0}, {5, 1}, {6, 16}, {10, 4}}));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[1], 1);
    EXPECT_EQ(Get32(*read, 11), 0x02000111u);  // target 17 first, register 19 most significant
}

TEST_F(ShortCommands, GpiowSetsBothMasksThatGpiorReturns) {
    Report write = Request(5, {{3, 2}});
    Put32(write, 4, 0x0000000F);
    Put32(write, 8, 0x00000005);
    ASSERT_TRUE(Exchange(write));
    EXPECT_EQ(m_box->GpioDirection(), 0x0Fu);
    EXPECT_EQ(m_box->GpioLevel(), 0x05u);
    const auto read = Exchange(Request(6, {{3, 2}}));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[1], 6);
    EXPECT_EQ(Get32(*read, 4), 0x0Fu);
    EXPECT_EQ(Get32(*read, 8), 0x05u);
}

TEST_F(ShortCommands, SpiwSetsTheLedByteThatSpirReturns) {
    m_box->SetLedByte(0x41);
    auto read = Exchange(Request(11, {{3, 0}, {4, 0xFA}}));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[1], 11);
    EXPECT_EQ((*read)[5], 0x41);
    ASSERT_TRUE(Exchange(Request(10, {{3, 0}, {4, 0xFA}, {5, 0x61}})));
    EXPECT_EQ(m_box->LedByte(), 0x61);
    read = Exchange(Request(11, {{3, 0}, {4, 0xFA}}));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[5], 0x61);
}

TEST_F(ShortCommands, ResetIsNotAnswered) {
    EXPECT_TRUE(Send(Request(15)));
    EXPECT_FALSE(Answer(1));
}

// A request the box refuses: no answer at all, a line in its protocol, no change.
struct Refusal {
    const char* name;
    uint8_t code;
    std::vector<std::pair<size_t, uint8_t>> bytes;
};

class RefusedRequests : public BoxFixture, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedRequests, GetNoAnswerAndChangeNothing) {
    m_box->SetLedByte(0x11);
    Report request(kReportLength, 0);
    request[1] = GetParam().code;
    request[2] = 3;
    for (const auto& [offset, value] : GetParam().bytes) request[offset] = value;

    ASSERT_TRUE(Send(request));
    EXPECT_FALSE(Answer(1000)) << "answered";
    EXPECT_TRUE(ProtocolMentions("refused")) << GetParam().name;
    for (uint8_t reg = 16; reg <= 19; ++reg) EXPECT_EQ(m_box->I2cRegister(reg), 0);
    EXPECT_EQ(m_box->GpioDirection(), 0u);
    EXPECT_EQ(m_box->GpioLevel(), 0u);
    EXPECT_EQ(m_box->LedByte(), 0x11);
    // The box still serves a correct request afterwards.
    EXPECT_TRUE(Exchange(Request(16)));
}

const Refusal kRefusals[] = {
    {"IicrBus2", 1, {{3, 2}, {4, 0xA0}, {5, 1}, {6, 16}, {10, 4}}},
    {"IicrDeviceA2", 1, {{3, 1}, {4, 0xA2}, {5, 1}, {6, 16}, {10, 4}}},
    {"IicrTwoAddressBytes", 1, {{3, 1}, {4, 0xA0}, {5, 2}, {6, 16}, {10, 4}}},
    {"IicrRegister17", 1, {{3, 1}, {4, 0xA0}, {5, 1}, {6, 17}, {10, 4}}},
    {"IicrRegisterHighBytes", 1, {{3, 1}, {4, 0xA0}, {5, 1}, {6, 16}, {8, 1}, {10, 4}}},
    {"IicrThreeBytes", 1, {{3, 1}, {4, 0xA0}, {5, 1}, {6, 16}, {10, 3}}},
    {"IicwRegister15", 2, {{3, 1}, {4, 0xA0}, {5, 1}, {6, 15}, {10, 1}, {11, 9}}},
    {"IicwRegister20", 2, {{3, 1}, {4, 0xA0}, {5, 1}, {6, 20}, {10, 1}, {11, 9}}},
    {"IicwTwoBytes", 2, {{3, 1}, {4, 0xA0}, {5, 1}, {6, 16}, {10, 2}, {11, 9}}},
    {"IicwBus0", 2, {{3, 0}, {4, 0xA0}, {5, 1}, {6, 16}, {10, 1}, {11, 9}}},
    {"GpiorPort1", 6, {{3, 1}}},
    {"GpiowPort3", 5, {{3, 3}, {4, 0xFF}, {8, 0xFF}}},
    {"SpirByte3One", 11, {{3, 1}, {4, 0xFA}}},
    {"SpirRegisterFB", 11, {{3, 0}, {4, 0xFB}}},
    {"SpiwRegisterFB", 10, {{3, 0}, {4, 0xFB}, {5, 0x22}}},
    {"UnknownCode3", 3, {}},
    {"UnknownCode100", 100, {}},
    {"LoadRecordWithoutStart", 14, {{3, 1}, {8, 1}}},
    {"LoadUnknownStep", 14, {{3, 3}}},
    {"Flw2BlockWithoutFlashStart", 105, {{3, 1}, {8, 56}}},
    {"Flw2PacketWithoutBlock", 105, {{3, 2}}},
};

INSTANTIATE_TEST_SUITE_P(Box, RefusedRequests, ::testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.name); });

using Framing = BoxFixture;

TEST_F(Framing, WritesOfAnotherLengthFailAndAreNotTaken) {
    Report request = Request(16);
    EXPECT_FALSE(m_writer->Write(request.data(), 127));
    request.push_back(0);
    EXPECT_FALSE(m_writer->Write(request.data(), 129));
    EXPECT_FALSE(Answer(1000));
    EXPECT_TRUE(m_box->ReceivedReports().empty());
}

TEST_F(Framing, AnotherReportIdFailsTheWrite) {
    Report request = Request(16);
    request[0] = 1;
    EXPECT_FALSE(Send(request));
    EXPECT_FALSE(Answer(1000));
    EXPECT_TRUE(ProtocolMentions("report ID 1"));
}

TEST_F(Framing, HandlesServeOnlyTheirDirectionAndWholeReports) {
    auto reader = m_bus->Open(m_box->Config().path, platform::HidAccess::Read, nullptr);
    ASSERT_TRUE(reader);
    const Report request = Request(16);
    EXPECT_FALSE(reader->Write(request.data(), request.size()));
    Report buffer(kReportLength);
    EXPECT_FALSE(m_writer->Read(buffer.data(), buffer.size()));
    EXPECT_FALSE(reader->Read(buffer.data(), 64));  // not the input report length: refused at once
}

using LoaderMode = LoaderBoxFixture;

TEST_F(LoaderMode, AnswersVerWithTheLoaderVersion) {
    const auto answer = Exchange(Request(16));
    ASSERT_TRUE(answer);
    EXPECT_EQ(Get32(*answer, 3), 1000u);
    EXPECT_EQ(m_box->GetMode(), Mode::Loader);
}

TEST_F(LoaderMode, RefusesWhatOnlyTheMainProgramServes) {
    const Report requests[] = {
        Request(1, {{3, 1}, {4, 0xA0}, {5, 1}, {6, 16}, {10, 4}}),
        Request(6, {{3, 2}}),
        Request(11, {{3, 0}, {4, 0xFA}}),
        Request(105, {{3, 0}}),
        Request(15),
    };
    for (const Report& request : requests) {
        ASSERT_TRUE(Send(request));
        EXPECT_FALSE(Answer(1000)) << "code " << int(request[1]);
    }
    EXPECT_TRUE(ProtocolMentions("not served by the loader"));
    EXPECT_TRUE(Listed()) << "RESET is not a loader command: the box stays";
}

}  // namespace
}  // namespace sim::test
