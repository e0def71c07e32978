// The command-line syntax of faults and box options.
#include <gtest/gtest.h>

#include "sim/FaultText.h"

namespace sim {
namespace {

struct GoodText {
    const char* text;
    Fault expected;
};

class GoodFaultTexts : public ::testing::TestWithParam<GoodText> {};

TEST_P(GoodFaultTexts, ParseToTheirFault) {
    Fault fault;
    fault.code = 99;  // every field must be set by the parser
    fault.delayMs = 12345;
    std::string error;
    ASSERT_TRUE(ParseFaultText(GetParam().text, fault, error)) << error;
    const Fault& want = GetParam().expected;
    EXPECT_EQ(fault.code, want.code);
    EXPECT_EQ(fault.stat, want.stat);
    EXPECT_EQ(fault.block, want.block);
    EXPECT_EQ(fault.occurrence, want.occurrence);
    EXPECT_EQ(fault.kind, want.kind);
    EXPECT_EQ(fault.delayMs, want.delayMs);
    EXPECT_EQ(fault.answerCode, want.answerCode);
    EXPECT_EQ(fault.count, want.count);
}

const GoodText kGood[] = {
    {"VER=noanswer", {.code = 16, .kind = FaultKind::NoAnswer}},
    {"ver#2=noanswer", {.code = 16, .occurrence = 2, .kind = FaultKind::NoAnswer}},
    {"IICR#every=late:400", {.code = 1, .occurrence = 0, .kind = FaultKind::LateAnswer, .delayMs = 400}},
    {"GPIOR=seq", {.code = 6, .kind = FaultKind::WrongSequence}},
    {"SPIR=code:10", {.code = 11, .kind = FaultKind::WrongCode, .answerCode = 10}},
    {"VER=unrouted", {.code = 16, .kind = FaultKind::UnroutedCode, .answerCode = 3}},
    {"VER=unrouted:101", {.code = 16, .kind = FaultKind::UnroutedCode, .answerCode = 101}},
    {"VER=zeros:4", {.code = 16, .kind = FaultKind::CodeZeroReports, .count = 4}},
    {"VER=extra", {.code = 16, .kind = FaultKind::ExtraReports, .count = 1}},
    {"VER=extra:2:102", {.code = 16, .kind = FaultKind::ExtraReports, .answerCode = 102, .count = 2}},
    {"IICW#3=writefail", {.code = 2, .occurrence = 3, .kind = FaultKind::WriteFailure}},
    {"LOAD.record#40=unplug", {.code = 14, .stat = 1, .occurrence = 40, .kind = FaultKind::Unplug}},
    {"LOAD.end=crc", {.code = 14, .stat = 2, .kind = FaultKind::CrcError}},
    {"LOAD.run#2=noreturn", {.code = 14, .stat = 4, .occurrence = 2, .kind = FaultKind::NoReturn}},
    {"LOAD.run=wrongmode", {.code = 14, .stat = 4, .kind = FaultKind::ReturnWrongMode}},
    {"LOAD.start=late:350", {.code = 14, .stat = 0, .kind = FaultKind::LateAnswer, .delayMs = 350}},
    {"RESET=return:70000", {.code = 15, .kind = FaultKind::ReturnAfter, .delayMs = 70000}},
    {"FLW2.blockend@3#1=crc", {.code = 105, .stat = 3, .block = 3, .occurrence = 1, .kind = FaultKind::CrcError}},
    {"FLW2.blockend@0#every=crc", {.code = 105, .stat = 3, .block = 0, .occurrence = 0, .kind = FaultKind::CrcError}},
    {"FLW2.packet@2#500=unplug", {.code = 105, .stat = 2, .block = 2, .occurrence = 500, .kind = FaultKind::Unplug}},
    {"FLW2.start=late:6000", {.code = 105, .stat = 0, .kind = FaultKind::LateAnswer, .delayMs = 6000}},
    {"FLW2.3=crc", {.code = 105, .stat = 3, .kind = FaultKind::CrcError}},
    {"42=noanswer", {.code = 42, .kind = FaultKind::NoAnswer}},
};

INSTANTIATE_TEST_SUITE_P(Sim, GoodFaultTexts, ::testing::ValuesIn(kGood));

class BadFaultTexts : public ::testing::TestWithParam<const char*> {};

TEST_P(BadFaultTexts, AreRefusedWithAReasonAndLeaveTheFaultAlone) {
    Fault fault;
    fault.code = 77;
    std::string error;
    EXPECT_FALSE(ParseFaultText(GetParam(), fault, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fault.code, 77);
}

const char* const kBad[] = {
    "",
    "VER",             // no fault
    "VER=",            // empty fault
    "BOGUS=noanswer",  // unknown command
    "256=noanswer",    // code out of range
    "VER=explode",     // unknown fault
    "VER#0=noanswer",  // occurrences count from 1
    "VER#x=noanswer",
    "VER#-1=noanswer",
    "VER.start=noanswer",   // only LOAD and FLW2 have steps
    "LOAD.flash=noanswer",  // not a LOAD step
    "FLW2.run=noanswer",    // not an FLW2 step
    "LOAD@1=noanswer",      // only FLW2 has blocks
    "FLW2.blockend@x=crc",
    "VER=late",  // late needs its delay
    "VER=late:abc",
    "VER=late:400:5",
    "VER=late:99999999999",
    "VER=code",
    "VER=code:256",
    "VER=noanswer:1",  // takes no argument
    "VER=zeros:x",
    "VER=crc",  // crc belongs to LOAD.end or FLW2.blockend
    "LOAD=crc",
    "FLW2.packet=crc",
    "VER=noreturn",  // returns follow RESET or LOAD.run only
    "LOAD.end=wrongmode",
    "FLW2=return:100",
};

INSTANTIATE_TEST_SUITE_P(Sim, BadFaultTexts, ::testing::ValuesIn(kBad));

TEST(BoxOptions, LoaderStartsTheBoxInItsLoader) {
    BoxConfig config;
    std::string error;
    ASSERT_TRUE(ParseBoxOption("loader", config, error)) << error;
    EXPECT_EQ(config.mode, Mode::Loader);
    ASSERT_TRUE(ParseBoxOption("MAIN", config, error)) << error;
    EXPECT_EQ(config.mode, Mode::MainProgram);
    EXPECT_FALSE(ParseBoxOption("bootloader", config, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace sim
