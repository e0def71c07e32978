// The reader thread's routing of answers to response events.
#include <functional>
#include <map>

#include "device/ResponseRoute.h"
#include "device/tests/SimDeviceFixture.h"

namespace device_test {
namespace {

TEST(ResponseRouteTest, EveryCodeReachesTheEventOfItsCommand) {
    const std::map<int, ResponseRoute> routed = {
        {1, ResponseRoute::IICR},      {2, ResponseRoute::IICW},   {5, ResponseRoute::GPIOW},
        {6, ResponseRoute::GPIOR},     {10, ResponseRoute::SPIW},  {11, ResponseRoute::SPIR},
        {14, ResponseRoute::LOAD},     {16, ResponseRoute::VER},   {100, ResponseRoute::Code100},
        {101, ResponseRoute::Code101}, {102, ResponseRoute::FLW2}, {105, ResponseRoute::FLW2},
    };
    for (int code = 0; code <= 255; ++code) {
        const auto it = routed.find(code);
        const ResponseRoute expected = it == routed.end() ? ResponseRoute::None : it->second;
        EXPECT_EQ(RouteOfResponse(static_cast<uint8_t>(code)), expected) << "code " << code;
    }
}

struct ShortCommand {
    const char* name;
    uint8_t code;
    std::function<bool(CDevice&)> send;
};

const ShortCommand kShortCommands[] = {
    {"VER", kCodeVER,
     [](CDevice& d) {
         uint32_t v = 0;
         return d.ReadVersion(v);
     }},
    {"IICR", kCodeIICR,
     [](CDevice& d) {
         uint32_t v = 0;
         return d.I2cRead(0xA0, v);
     }},
    {"IICW", kCodeIICW, [](CDevice& d) { return d.I2cWrite(16, 17); }},
    {"GPIOR", kCodeGPIOR,
     [](CDevice& d) {
         uint32_t a = 0, b = 0;
         return d.GpioRead(a, b);
     }},
    {"GPIOW", kCodeGPIOW, [](CDevice& d) { return d.GpioWrite(0, 0); }},
    {"SPIR", kCodeSPIR,
     [](CDevice& d) {
         uint8_t v = 0;
         return d.SpiRead(v);
     }},
    {"SPIW", kCodeSPIW, [](CDevice& d) { return d.SpiWrite(0); }},
};

class ReaderRoutingTest : public SimDeviceTest {};

// An answer wakes only the command whose code it carries: with any other
// code (routed elsewhere or not at all) the command times out.
TEST_F(ReaderRoutingTest, AnAnswerWakesOnlyTheCommandOfItsCode) {
    OpenBox();
    const uint8_t answerCodes[] = {1, 2, 3, 5, 6, 10, 11, 14, 15, 16, 100, 101, 102, 105, 200};
    for (const ShortCommand& command : kShortCommands) {
        for (const uint8_t answerCode : answerCodes) {
            SCOPED_TRACE(std::string(command.name) + " answered with code " + std::to_string(answerCode));
            box->AddFault(
                sim::Fault{.code = command.code, .kind = sim::FaultKind::WrongCode, .answerCode = answerCode});
            EXPECT_EQ(command.send(*device), answerCode == command.code);
            box->ClearFaults();
        }
    }
}

// A report with code 0 is dropped at once and the reader reads on; a report
// with an unrouted code costs the reader a 20 ms pause before its next read.
TEST_F(ReaderRoutingTest, CodeZeroIsDroppedWithoutPauseAndAnUnroutedCodePauses) {
    struct Case {
        uint8_t code;
        uint64_t answeredAtMs;
    };
    const Case cases[] = {{0, 0}, {3, kReaderPauseMs}, {15, kReaderPauseMs}, {100, 0}, {102, 0}};
    OpenBox();
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        uint8_t report[kReportSize] = {0, c.code, static_cast<uint8_t>(device->GetSeqNo())};
        box->SendUnsolicited(report, kReportSize);  // read before the answer below
        const uint64_t start = Now();
        uint32_t version = 0;
        ASSERT_TRUE(device->ReadVersion(version));
        EXPECT_EQ(Now() - start, c.answeredAtMs);
    }
}

TEST_F(ReaderRoutingTest, CodeZeroReportsBeforeTheAnswerAreNotTakenForIt) {
    OpenBox();
    box->AddFault(sim::Fault{.code = kCodeSPIR, .kind = sim::FaultKind::CodeZeroReports, .count = 3});
    box->SetLedByte(0x42);
    uint8_t led = 0;
    ASSERT_TRUE(device->SpiRead(led));
    EXPECT_EQ(led, 0x42);
}

TEST_F(ReaderRoutingTest, AnUnroutedReportInsteadOfTheAnswerIsATimeout) {
    OpenBox();
    box->AddFault(sim::Fault{.code = kCodeGPIOW, .kind = sim::FaultKind::UnroutedCode, .answerCode = 3});
    EXPECT_FALSE(device->GpioWrite(1, 1));
    EXPECT_EQ(LastMessage(), L"Error: GPIOW(command timeout)");
}

TEST_F(ReaderRoutingTest, ExtraAnswersAfterTheAnswerDoNotDisturbTheNextCommand) {
    OpenBox();
    box->AddFault(sim::Fault{.code = kCodeVER, .kind = sim::FaultKind::ExtraReports, .answerCode = 101, .count = 4});
    uint32_t version = 0;
    ASSERT_TRUE(device->ReadVersion(version));
    EXPECT_EQ(version, 5009u);
    uint8_t led = 0;
    EXPECT_TRUE(device->SpiRead(led));
}

}  // namespace
}  // namespace device_test

namespace device_test {
namespace {

// The FLW2 transfer waits on the event that answers with code 105 and with
// code 102 both set; other codes leave its first step without an answer.
TEST_F(ReaderRoutingTest, Codes102And105BothAnswerTheFlashWrite) {
    struct Case {
        uint8_t answerCode;
        bool answered;
    };
    const Case cases[] = {{105, true}, {102, true}, {100, false}, {101, false}, {14, false}};
    int boxes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.answerCode));
        sim::BoxConfig config;
        config.serialNumber = L"FLW" + std::to_wstring(++boxes);
        config.path = L"sim:1209:0001:" + config.serialNumber;
        OpenBox(config);
        // The answer to the transfer's first request (step 0) carries the code.
        box->AddFault(
            sim::Fault{.code = kCodeFLW2, .stat = 0, .kind = sim::FaultKind::WrongCode, .answerCode = c.answerCode});
        const std::vector<uint8_t> data(256, 0x5A);
        const bool written = device->FlashWrite(0x200000, data.data(), static_cast<uint32_t>(data.size()), nullptr, 3);
        EXPECT_EQ(written, c.answered);
        if (c.answered) {
            EXPECT_EQ(box->Flash(0x200000, 256), data);
        }
        device.reset();
    }
}

}  // namespace
}  // namespace device_test
