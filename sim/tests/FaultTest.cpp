// Scripted faults on answers: each fires on its chosen occurrence only.
#include <gtest/gtest.h>

#include "sim/tests/BoxFixture.h"

namespace sim::test {
namespace {

using Faults = BoxFixture;

TEST_F(Faults, NoAnswerOnTheSecondVerOnly) {
    // Occurrence 2 counts code-16 (VER) requests only: the first and third get answers.
    m_box->AddFault(Fault{.code = 16, .occurrence = 2, .kind = FaultKind::NoAnswer});
    EXPECT_TRUE(Exchange(Request(16)));
    EXPECT_FALSE(Exchange(Request(16)));
    // A 60000 ms wait proves that the answer was dropped, not just delayed.
    EXPECT_FALSE(Answer(60000)) << "dropped, not late";
    EXPECT_TRUE(Exchange(Request(16)));
}

TEST_F(Faults, OccurrenceZeroFiresEveryTime) {
    // Occurrence 0 means every matching request, which FaultTextTest writes as "#every".
    m_box->AddFault(Fault{.code = 16, .occurrence = 0, .kind = FaultKind::NoAnswer});
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Exchange(Request(16)));
}

TEST_F(Faults, FaultsMatchTheirCodeOnly) {
    m_box->AddFault(Fault{.code = 11, .kind = FaultKind::NoAnswer});
    EXPECT_TRUE(Exchange(Request(16)));
    // Only the code-11 request loses its answer, and only the first time, since the fault's
    // occurrence is left at its default.
    EXPECT_FALSE(Exchange(Request(11, {{4, 0xFA}})));
    EXPECT_TRUE(Exchange(Request(11, {{4, 0xFA}})));
}

TEST_F(Faults, ALateAnswerComesAfterItsDelay) {
    m_box->AddFault(Fault{.code = 16, .kind = FaultKind::LateAnswer, .delayMs = 400});
    const Report request = Request(16);
    ASSERT_TRUE(Send(request));
    // The answer is due at 400 ms, so nothing arrives in the first 399.
    EXPECT_FALSE(Answer(399));
    // Due at 400: a wait that ends at that very tick races with the delivery, one that ends after it does not.
    const auto late = Answer(2);
    ASSERT_TRUE(late);
    EXPECT_EQ((*late)[2], request[2]);
    EXPECT_EQ(Get32(*late, 3), 5009u);
}

TEST_F(Faults, AnswersWithAnotherSequenceNumberOrCode) {
    // Occurrence 1 gets the wrong sequence number and occurrence 2 the wrong code, so each VER
    // request is hit by only one of the faults.
    m_box->AddFault(Fault{.code = 16, .occurrence = 1, .kind = FaultKind::WrongSequence});
    m_box->AddFault(Fault{.code = 16, .occurrence = 2, .kind = FaultKind::WrongCode, .answerCode = 6});
    Report request = Request(16);
    auto answer = Exchange(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[1], 16);
    // The sequence byte comes back one higher; the cast makes 255 wrap to 0, as a uint8_t byte
    // would.
    EXPECT_EQ((*answer)[2], static_cast<uint8_t>(request[2] + 1));
    request = Request(16);
    answer = Exchange(request);
    ASSERT_TRUE(answer);
    // Only byte 1 is replaced with the answerCode 6; the sequence number and the version stay as
    // usual.
    EXPECT_EQ((*answer)[1], 6);
    EXPECT_EQ((*answer)[2], request[2]);
    EXPECT_EQ(Get32(*answer, 3), 5009u);
}

TEST_F(Faults, AnUnroutedCodeReplacesTheAnswer) {
    m_box->AddFault(Fault{.code = 16, .kind = FaultKind::UnroutedCode, .answerCode = 3});
    const auto answer = Exchange(Request(16));
    ASSERT_TRUE(answer);
    // The reply carries code 3 with zero version bytes, and it takes the place of the real answer.
    EXPECT_EQ((*answer)[1], 3);
    EXPECT_EQ(Get32(*answer, 3), 0u);
    EXPECT_FALSE(Answer(1000)) << "nothing else comes";
}

TEST_F(Faults, CodeZeroReportsComeBeforeAndExtraReportsAfterTheAnswer) {
    m_box->AddFault(Fault{.code = 16, .kind = FaultKind::CodeZeroReports, .count = 2});
    m_box->AddFault(Fault{.code = 16, .kind = FaultKind::ExtraReports, .answerCode = 0, .count = 1});
    // Two ExtraReports faults on one request each add one report after the answer.
    m_box->AddFault(Fault{.code = 16, .kind = FaultKind::ExtraReports, .answerCode = 102, .count = 1});
    ASSERT_TRUE(Send(Request(16)));
    std::vector<uint8_t> codes;
    while (auto report = Answer(300)) codes.push_back((*report)[1]);
    // Two code-zero reports come first, then the answer; the extra with answerCode 0 repeats the
    // request's code 16, and the other extra carries 102.
    EXPECT_EQ(codes, (std::vector<uint8_t>{0, 0, 16, 16, 102}));
}

TEST_F(Faults, AWriteFailureTakesNothing) {
    m_box->AddFault(Fault{.code = 2, .kind = FaultKind::WriteFailure});
    const Report write = Request(2, {{3, 1}, {4, 0xA0}, {5, 1}, {6, 16}, {10, 1}, {11, 0x42}});
    // The write itself fails, so the box neither applies it nor records it as received.
    EXPECT_FALSE(Send(write));
    EXPECT_EQ(m_box->I2cRegister(16), 0);
    EXPECT_FALSE(Answer(1000));
    EXPECT_TRUE(m_box->ReceivedReports().empty());
    // The fault fires only once, so sending the same request again writes 0x42 into register 16.
    EXPECT_TRUE(Exchange(write)) << "second write: no fault";
    EXPECT_EQ(m_box->I2cRegister(16), 0x42);
}

TEST_F(Faults, StepFiltersCountOnlyTheirStep) {
    // The second LOAD start fails to be written; records do not count towards it.
    m_box->AddFault(Fault{.code = 14, .stat = 0, .occurrence = 2, .kind = FaultKind::WriteFailure});
    EXPECT_TRUE(Exchange(Request(14, {{3, 0}})));
    EXPECT_TRUE(Send(Request(14, {{3, 1}, {4, 0x00}, {5, 0x10}})));
    EXPECT_FALSE(Send(Request(14, {{3, 0}})));
    EXPECT_TRUE(Exchange(Request(14, {{3, 0}})));
}

TEST_F(Faults, AWrongPayloadChangesOneAnswerByteOnly) {
    // The box holds 17 in register 16 and 1 in register 17; the answer shows them at bytes 11 and
    // 12.
    m_box->SetI2cRegister(16, 17);
    m_box->SetI2cRegister(17, 1);
    // The fault overwrites answer byte 12 with 2 on the first matching answer only.
    m_box->AddFault(Fault{.code = 1, .kind = FaultKind::WrongPayload, .payloadOffset = 12, .payloadValue = 2});
    const Report read = Request(1, {{3, 1}, {4, 0xA0}, {5, 1}, {6, 16}, {10, 4}});
    auto answer = Exchange(read);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[1], 1);
    EXPECT_EQ((*answer)[11], 17);
    EXPECT_EQ((*answer)[12], 2) << "the patch byte read back differs";
    EXPECT_EQ(m_box->I2cRegister(17), 1) << "the box itself holds the right value";
    answer = Exchange(read);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[12], 1) << "the first answer only";
}

TEST_F(Faults, AWriteTakenButNotAppliedIsAnsweredAndChangesNothing) {
    m_box->AddFault(Fault{.code = 2, .kind = FaultKind::NotApplied});
    const Report write = Request(2, {{3, 1}, {4, 0xA0}, {5, 1}, {6, 16}, {10, 1}, {11, 0x42}});
    const auto answer = Exchange(write);
    ASSERT_TRUE(answer) << "answered as usual";
    EXPECT_EQ((*answer)[1], 2);
    EXPECT_EQ(m_box->I2cRegister(16), 0);
    // Counted as received even though the register was left unchanged.
    EXPECT_EQ(m_box->ReceivedReports().size(), 1u) << "taken";
    EXPECT_TRUE(Exchange(write));
    EXPECT_EQ(m_box->I2cRegister(16), 0x42);
}

TEST_F(Faults, ALostWriteIsTakenNeitherAppliedNorAnswered) {
    // Code 5 is GPIOW in FaultTextTest's names.
    m_box->AddFault(Fault{.code = 5, .kind = FaultKind::Lost});
    const Report write = Request(5, {{3, 2}, {4, 1}, {8, 1}});
    EXPECT_TRUE(Send(write)) << "the write itself succeeds";
    EXPECT_FALSE(Answer(1000));
    // Neither the GPIO direction nor the GPIO level was changed by the lost write.
    EXPECT_EQ(m_box->GpioDirection(), 0u);
    EXPECT_EQ(m_box->GpioLevel(), 0u);
    EXPECT_TRUE(Exchange(write));
    EXPECT_EQ(m_box->GpioDirection(), 1u);
}

TEST_F(Faults, AResetNotAppliedLeavesTheBoxOnTheBus) {
    // Applied to RESET, NotApplied keeps the box on the bus, and it goes on answering.
    m_box->AddFault(Fault{.code = 15, .kind = FaultKind::NotApplied});
    EXPECT_TRUE(Send(Request(15)));
    EXPECT_TRUE(m_box->OnBus());
    EXPECT_TRUE(Exchange(Request(16))) << "still answering";
}

TEST_F(Faults, ClearFaultsDisarmsThem) {
    m_box->AddFault(Fault{.code = 16, .occurrence = 0, .kind = FaultKind::NoAnswer});
    EXPECT_FALSE(Exchange(Request(16)));
    // ClearFaults removes even an every-time fault, so the next request is answered again.
    m_box->ClearFaults();
    EXPECT_TRUE(Exchange(Request(16)));
}

TEST_F(Faults, UnsolicitedReportsReachTheReader) {
    Report extra(kReportLength, 0);
    extra[1] = 100;
    m_box->SendUnsolicited(extra.data(), extra.size());
    // An unsolicited report reaches the listener within one virtual millisecond, with no request
    // sent.
    const auto report = Answer(1);
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)[1], 100);
}

}  // namespace
}  // namespace sim::test
